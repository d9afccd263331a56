// The yardstick for a static `kelvara -author`: a static C++ program that
// prints six lines through iostreams and ends. bench/compare_processes.py times
// both.
#include <iostream>

int main() {
  std::cout << "line one\n"
            << "line two\n"
            << "line three\n"
            << "line four\n"
            << "line five\n"
            << "line six\n";
  return 0;
}
