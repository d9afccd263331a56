/*
 * Compacts the environment array in place in one pass, dropping each entry that Names matches to a
 * listed variable. The .preinit_array form only forwards its envp to that pass.
 */
#include "app/library_environment.h"

// Runs before the sanitizers' runtimes may be ready: nothing here is
// instrumented.
#if defined(__clang__) || defined(__GNUC__)
#define KELVARA_UNINSTRUMENTED \
  __attribute__((no_sanitize("address", "undefined")))
#else
#define KELVARA_UNINSTRUMENTED
#endif

namespace kelvara {
namespace {

// Whether `entry` is "`name`=...".
KELVARA_UNINSTRUMENTED bool Names(const char* entry, const char* name) {
  while (*name != '\0') {
    if (*entry != *name) {
      return false;
    }
    ++entry;
    ++name;
  }
  // The whole name must match: "SSL_CERT_DIRS=x" has 'S' here, not '=', so it is kept.
  return *entry == '=';
}

KELVARA_UNINSTRUMENTED bool IsLibraryVariable(const char* entry) {
  for (const char* name : kLibraryVariables) {
    if (Names(entry, name)) {
      return true;
    }
  }
  return false;
}

}  // namespace

KELVARA_UNINSTRUMENTED void RemoveLibraryVariables(char** envp) {
  if (envp == nullptr) {
    return;
  }
  // `kept` never passes `entry`, so no pointer is overwritten before it is read.
  char** kept = envp;
  for (char** entry = envp; *entry != nullptr; ++entry) {
    if (!IsLibraryVariable(*entry)) {
      *kept++ = *entry;
    }
  }
  *kept = nullptr;
}

extern "C" KELVARA_UNINSTRUMENTED void KelvaraRemoveLibraryVariables(
    int /*argc*/, char** /*argv*/, char** envp) {
  RemoveLibraryVariables(envp);
}

}  // namespace kelvara
