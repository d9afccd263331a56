#include "table/tab_columns.h"

#include <mutex>
#include <shared_mutex>
#include <string>
#include <system_error>

namespace kelvara {
namespace {

namespace fs = std::filesystem;

std::string Lowercase(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

std::optional<int> EnvironmentTabWidth(const Environment& env) {
  for (const char* name : {"TABWIDTH", "TS", "VIM_TABSTOP"}) {
    if (const auto columns = ParseTabWidth(env.Get(name))) return columns;
  }
  return std::nullopt;
}

// The process-wide tab width. Worked out once; then read under the reader lock,
// which the test hook takes as a writer.
std::once_flag g_once;
std::shared_mutex g_mutex;
int g_columns = 8;
int g_testing_columns = 0;  // 0: no test override

}  // namespace

std::optional<int> ParseTabWidth(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  int value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    // Saturates above the maximum, so that no value is too large to represent.
    if (value <= kMaxTabColumns) value = value * 10 + (ch - '0');
  }
  if (negative || value == 0) return std::nullopt;
  return value > kMaxTabColumns ? kMaxTabColumns : value;
}

int TabColumnsFor(const Environment& env, const std::optional<fs::path>& cwd) {
  if (const auto columns = EnvironmentTabWidth(env)) return *columns;
  (void)cwd;  // ".editorconfig" files and project markers come next
  if (Lowercase(env.Get("TERM")).find("vt52") != std::string::npos) return 2;
  return 8;
}

int TabColumns() {
  {
    std::shared_lock lock(g_mutex);
    if (g_testing_columns != 0) return g_testing_columns;
  }
  std::call_once(g_once, [] {
    std::error_code error;
    std::optional<fs::path> cwd = fs::current_path(error);
    if (error) cwd.reset();
    const int columns = TabColumnsFor(Environment::FromProcess(), cwd);
    std::unique_lock lock(g_mutex);
    g_columns = columns;
  });
  std::shared_lock lock(g_mutex);
  return g_testing_columns != 0 ? g_testing_columns : g_columns;
}

ScopedTabColumnsForTesting::ScopedTabColumnsForTesting(int columns) {
  std::unique_lock lock(g_mutex);
  previous_ = g_testing_columns;
  g_testing_columns = columns;
}

ScopedTabColumnsForTesting::~ScopedTabColumnsForTesting() {
  std::unique_lock lock(g_mutex);
  g_testing_columns = previous_;
}

}  // namespace kelvara
