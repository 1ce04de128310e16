#!/bin/sh
# Like run-under-xvfb.sh, but with whatever renderer SDL picks by itself (OpenGL where there is
# one), on a desktop whose shape is not the picture's, so full screen has bars to show.
if command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" \
    env -u SDL_RENDER_DRIVER SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$@"
fi
VX_NO_XVFB=1 exec "$@"
