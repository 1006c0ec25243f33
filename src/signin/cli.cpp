#include "signin/cli.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shared_signin/sign_out.h"
#include "shared_signin/signin_dir.h"
#include "shared_signin/signin_store.h"
#include "signin/failure.h"

namespace zelvo::app_signin {

namespace {

[[noreturn]] void finish(std::FILE* stream, const std::string& line, int code) {
  std::fputs(line.c_str(), stream);
  std::fflush(stream);
  std::exit(code);
}

} // namespace

void cli_signin_state() {
  bool signed_in = false;
  {
    const signin::SigninStore store = signin::signin_store_for(signin::signin_dir());
    // A secure-store failure reads as signed out; its text is not shown.
    auto record = signin::read_shared_record(store);
    signed_in = record && record->has_value();
  }
  finish(stdout, std::string("shared sign-in: ") + (signed_in ? "signed in" : "signed out") + "\n",
         0);
}

void cli_signout() {
  std::string line;
  std::FILE* stream = stdout;
  int code = 0;
  {
    const signin::SigninStore store = signin::signin_store_for(signin::signin_dir());
    auto outcome = signin::sign_out(store);
    if (outcome) {
      line = std::string("shared sign-in: signed out (") +
             (*outcome ? "record removed" : "no record") + ")\n";
    } else {
      line = "shared sign-in: sign-out failed (" +
             std::string(failure_code(sign_out_failure(outcome.error()))) + ")\n";
      stream = stderr;
      code = 2;
    }
  }
  finish(stream, line, code);
}

} // namespace zelvo::app_signin
