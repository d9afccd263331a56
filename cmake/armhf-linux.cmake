# Cross build for 32-bit ARM (arm-linux-gnueabihf) against Debian's armhf multiarch
# libraries; tests run under qemu-arm. See the README's "Cross build" section.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

# Programs (python3, openssl, qemu) come from the host; libraries and headers from the
# armhf multiarch directories, which CMAKE_LIBRARY_ARCHITECTURE adds to the search.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig")

# qemu-arm runs the binaries against the multiarch armhf C library (libc6:armhf, which
# the :armhf development packages bring), not the cross toolchain's copy under
# /usr/arm-linux-gnueabihf: mixing that copy with the multiarch libraries crashes threaded
# programs.
set(CMAKE_CROSSCOMPILING_EMULATOR "/usr/bin/qemu-arm;-L;/")
