#pragma once
// An in-memory web side for the replay upload: records every POST and answers from a list of
// statuses (the last one repeats; 0 is "no answer").
#include <string>
#include <string_view>
#include <vector>

#include "platform/Http.h"

namespace vx::testing {

class TScriptedHttpClient : public IHttpClient {
public:
  struct TPost {
    std::string Path, ContentType, Body;
  };

  explicit TScriptedHttpClient(std::vector<int> Statuses) : Statuses(std::move(Statuses)) {}

  int Post(const std::string& Path, const std::string& ContentType, std::string_view Body) override {
    Posts.push_back({Path, ContentType, std::string(Body)});
    if (Statuses.empty()) return 0;
    return Statuses[std::min(Posts.size(), Statuses.size()) - 1];
  }

  std::vector<TPost> Posts;

private:
  std::vector<int> Statuses;
};

}  // namespace vx::testing
