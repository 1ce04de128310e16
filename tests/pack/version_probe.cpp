// Prints its own version text, the way the game's caption finds its build number.
#include <cstdio>

#include "support/modFVersion.h"

int main() {
  std::printf("%s\n", vx::GetFileVersion(vx::OwnExecutablePath()).c_str());
  return 0;
}
