#!/bin/sh
# Creates the test PKI for the loopback TLS server in OUTDIR, with the openssl command:
#   ca.pem, ca.key                the test CA (a build of kelvara may trust only this root)
#   server.pem, server.key        localhost, rates.kelvara.test, 127.0.0.1 and ::1, issued
#                                 by the test CA
#   other.pem, other.key          other.example only, issued by the test CA (wrong host)
#   expired.pem, expired.key      localhost, issued by the test CA, expired in 2020
#   untrusted_ca.pem              a second CA that nothing trusts
#   untrusted.pem, untrusted.key  localhost, issued by the untrusted CA
#   untrusted_ca_dir/             the untrusted CA in hashed-directory form
#   future_ca.pem                 a CA valid until 2053, past 2038 and 2042
#   future.pem                    localhost, issued by it, valid from 2039 to 2041 only
# Keys are EC P-256, so the whole run takes well under a second. Usage: make_test_pki.sh OUTDIR
set -eu
out=$1
mkdir -p "$out"
cd "$out"
rm -rf work && mkdir work

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

make_ca() {  # name subject [days]
  key "$1.key"
  openssl req -x509 -new -key "$1.key" -out "$1.pem" -days "${3:-3650}" -subj "$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
}

# leaf name ca san startdate enddate
leaf() {
  key "$1.key"
  openssl req -new -key "$1.key" -out "work/$1.csr" -subj "/CN=$1 test server"
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$3" > "work/$1.ext"
  : > work/index.txt
  cat > "work/$1.cnf" <<CNF
[ca]
default_ca = test_ca
[test_ca]
database = work/index.txt
new_certs_dir = work
certificate = $2.pem
private_key = $2.key
default_md = sha256
policy = any
rand_serial = yes
unique_subject = no
copy_extensions = none
[any]
commonName = supplied
CNF
  openssl ca -batch -notext -config "work/$1.cnf" -in "work/$1.csr" -out "$1.pem" \
    -startdate "$4" -enddate "$5" -extfile "work/$1.ext" 2>/dev/null
}

make_ca ca "/O=Kelvara Test/CN=Kelvara Test Root CA"
make_ca untrusted_ca "/O=Kelvara Test/CN=Kelvara Untrusted Root CA"
make_ca future_ca "/O=Kelvara Test/CN=Kelvara Test Root CA 2053" 9800
san_local="DNS:localhost,DNS:rates.kelvara.test,IP:127.0.0.1,IP:::1"
leaf server ca "$san_local" 20240101000000Z 20991231000000Z
leaf other ca "DNS:other.example" 20240101000000Z 20991231000000Z
leaf expired ca "$san_local" 20190101000000Z 20200101000000Z
leaf untrusted untrusted_ca "$san_local" 20240101000000Z 20991231000000Z
leaf future future_ca "$san_local" 20390101000000Z 20411231235959Z
rm -rf work
# A CA directory in OpenSSL's hashed layout, for tests that point SSL_CERT_DIR at it.
mkdir -p untrusted_ca_dir
cp untrusted_ca.pem "untrusted_ca_dir/$(openssl x509 -hash -noout -in untrusted_ca.pem).0"
