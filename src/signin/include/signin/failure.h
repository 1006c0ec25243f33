#pragma once
// Why a sign-in job or the sign-out mode failed, and the code the page or the command line
// gets for it. The libraries report their own outcomes; the words are the application's.
#include <string_view>

#include "shared_signin/sign_out.h"

namespace zelvo::app_signin {

enum class SigninFailure { Busy, Refused, NoVault, BadToken, BadTicket, Unavailable, BadReply };

constexpr std::string_view failure_code(SigninFailure failure) {
  switch (failure) {
    case SigninFailure::Busy:
      return "busy";
    case SigninFailure::Refused:
      return "refused";
    case SigninFailure::NoVault:
      return "no-vault";
    case SigninFailure::BadToken:
      return "bad-token";
    case SigninFailure::BadTicket:
      return "bad-ticket";
    case SigninFailure::Unavailable:
      return "unavailable";
    case SigninFailure::BadReply:
      break;
  }
  return "bad-reply";
}

constexpr SigninFailure sign_out_failure(signin::SignOutError error) {
  return error == signin::SignOutError::Busy ? SigninFailure::Busy : SigninFailure::NoVault;
}

} // namespace zelvo::app_signin
