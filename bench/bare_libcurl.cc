// The yardstick for kelvara's start-up: a program that links libcurl,
// initialises it as any libcurl program does, prints one line and ends.
#include <curl/curl.h>

#include <cstdio>

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::puts("bare libcurl program");
  curl_global_cleanup();
  return 0;
}
