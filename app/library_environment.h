// The environment variables that the libraries linked into the program
// (OpenSSL, libcurl, c-ares, the C library's resolver) would read on their own
// and that would change what a run does: which instructions OpenSSL runs, which
// files it loads, where the keys of the connection are written, which host a
// name stands for. They are removed from the process's environment before any
// of those libraries starts; README.md lists what the libraries still read, and
// what the C library reads before any code of the program runs.
#ifndef KELVARA_APP_LIBRARY_ENVIRONMENT_H_
#define KELVARA_APP_LIBRARY_ENVIRONMENT_H_

#include <array>

namespace kelvara {

// The variables removed, each with where it is read (the libraries' sources
// at the versions built: OpenSSL 3.0, libcurl 7.88, c-ares 1.18, glibc 2.36).
inline constexpr std::array<const char*, 19> kLibraryVariables = {
    // OpenSSL: the CPU's capabilities, read by OPENSSL_cpuid_setup before
    // main (x86: crypto/cpuid.c, called from the .init section; ARM:
    // crypto/armcap.c, a constructor; the others alike). A capability the
    // CPU lacks ends the run with SIGILL.
    "OPENSSL_ia32cap",
    "OPENSSL_armcap",
    "OPENSSL_ppccap",
    "OPENSSL_s390xcap",
    "OPENSSL_sparcv9cap",
    // OpenSSL: its configuration file and what that may load
    // (crypto/conf/conf_mod.c, conf_def.c, crypto/provider_core.c,
    // crypto/engine/eng_list.c), the default roots (crypto/x509/by_file.c,
    // by_dir.c, by_store.c) and certificate transparency logs
    // (crypto/ct/ct_log.c). The program loads none of these; gone, they
    // cannot be loaded by any road.
    "OPENSSL_CONF",
    "OPENSSL_CONF_INCLUDE",
    "OPENSSL_MODULES",
    "OPENSSL_ENGINES",
    "SSL_CERT_FILE",
    "SSL_CERT_DIR",
    "CTLOG_FILE",
    // libcurl: a file to write the TLS session keys to, opened by
    // curl_global_init (lib/vtls/keylog.c).
    "SSLKEYLOGFILE",
    // c-ares (src/lib/ares_search.c) and the C library's resolver in the
    // shared build (resolv/res_query.c): a file of aliases for a name without
    // a dot.
    "HOSTALIASES",
    // The C library's resolver in the shared build (resolv/res_hconf.c): the
    // path of host.conf, and settings that override it.
    "RESOLV_HOST_CONF",
    "RESOLV_MULTI",
    "RESOLV_REORDER",
    "RESOLV_ADD_TRIM_DOMAINS",
    "RESOLV_OVERRIDE_TRIM_DOMAINS",
};

// Removes every entry of `envp`, a null-terminated array of "NAME=value"
// texts, whose name is one of kLibraryVariables, keeping the others in their
// order. Touches nothing but the array: it calls no function of the C library
// and takes no memory, so it may run before the C library is set up.
void RemoveLibraryVariables(char** envp);

// RemoveLibraryVariables on the process's environment, in the form of an
// entry of the executable's .preinit_array (app/main.cc): in the static and
// the shared executable alike it runs before every library's initialiser.
extern "C" void KelvaraRemoveLibraryVariables(int argc, char** argv,
                                              char** envp);

}  // namespace kelvara

#endif  // KELVARA_APP_LIBRARY_ENVIRONMENT_H_
