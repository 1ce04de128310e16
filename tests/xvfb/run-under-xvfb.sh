#!/bin/sh
# Runs a test program on a private virtual X server; without xvfb-run the program skips itself.
if command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a env SDL_VIDEODRIVER=x11 SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=dummy "$@"
fi
VX_NO_XVFB=1 exec "$@"
