#!/usr/bin/env bash
# SDL stays in platform/ (and the game's entry point); nothing else may include it.
set -euo pipefail
cd "$(dirname "$0")/.."
bad=$(grep -rln --include='*.h' --include='*.hpp' --include='*.cpp' -E '#\s*include\s*[<"]SDL' \
      support kit game server tools bench 2>/dev/null | grep -v '^game/app/' || true)
if [ -n "$bad" ]; then
  echo "SDL included outside platform/:" >&2
  echo "$bad" >&2
  exit 1
fi
echo "layering ok"
