#pragma once

#include <memory>
#include <string>

namespace brevants {

// Keeps the system from idling the application while long work runs.
class ProcessActivity {
 public:
  virtual ~ProcessActivity() = default;
  class Token {
   public:
    virtual ~Token() = default;  // ends the activity
  };
  virtual std::unique_ptr<Token> begin(const std::string& reason) = 0;
};

ProcessActivity& processActivity();
void installProcessActivity(ProcessActivity* activity);  // not owned; nullptr restores logind

}  // namespace brevants
