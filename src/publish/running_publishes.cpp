/*
 * Keeps the address of each live Run in a list under one mutex; the destructor takes it out again,
 * so cancel_all reaches only runs that still exist.
 */
#include "publish/running_publishes.hpp"

namespace postwren::publish {

RunningPublishes::Run::Run(RunningPublishes& runs) : runs_(runs) {
  std::lock_guard lock(runs_.mutex_);
  runs_.runs_.push_back(this);
}

RunningPublishes::Run::~Run() {
  std::lock_guard lock(runs_.mutex_);
  std::erase(runs_.runs_, this);
}

void RunningPublishes::cancel_all() {
  std::lock_guard lock(mutex_);
  for (Run* run : runs_) run->cancelled_ = true;
}

}  // namespace postwren::publish
