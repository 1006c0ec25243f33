/*
 * Assembles a store for one directory around a client not yet built.
 */
#include "shared_signin/signin_store.h"

namespace zelvo::signin {

SigninStore signin_store_for(std::filesystem::path dir) {
  return SigninStore{shared_vault(), std::move(dir), kLockTimeout, signin_client()};
}

} // namespace zelvo::signin
