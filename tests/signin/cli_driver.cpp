// Runs one command-line sign-in mode: "state" or "signout".
#include <cstdio>
#include <cstring>

#include "signin/cli.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "state") == 0) {
    zelvo::app_signin::cli_signin_state();
  }
  if (argc == 2 && std::strcmp(argv[1], "signout") == 0) {
    zelvo::app_signin::cli_signout();
  }
  std::fputs("usage: signin_cli_driver state|signout\n", stderr);
  return 64;
}
