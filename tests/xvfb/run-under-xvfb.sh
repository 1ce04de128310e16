#!/bin/sh
# Runs a test program on a private virtual X server; without xvfb-run the program skips itself.
# VX_XVFB_SCREEN (e.g. 1280x1024x16) gives the virtual screen's size and depth.
if command -v xvfb-run >/dev/null 2>&1; then
  if [ -n "${VX_XVFB_SCREEN:-}" ]; then
    exec xvfb-run -a -s "-screen 0 $VX_XVFB_SCREEN" \
      env SDL_VIDEODRIVER=x11 SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=dummy "$@"
  fi
  exec xvfb-run -a env SDL_VIDEODRIVER=x11 SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=dummy "$@"
fi
VX_NO_XVFB=1 exec "$@"
