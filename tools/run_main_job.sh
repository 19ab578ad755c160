#!/usr/bin/env bash
# The main job of `make run`: the window when a display is available; without one, the
# command-line prediction of the built-in example instead. Both run in <build>/run, which has
# no package/ of its own: the programs use the package of the build (build/share/tandrel/
# package, a link to the project's), and the feature files and auto-saves they write stay
# out of the source tree.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)

run_dir="$build/run"
mkdir -p "$run_dir"
cd "$run_dir"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  if [ -x "$build/bin/tandrel-gui" ]; then
    echo "Starting the window tandrel-gui (working folder $run_dir)"
    exec "$build/bin/tandrel-gui"
  fi
  echo "tandrel-gui is not built (TANDREL_BUILD_WINDOW=OFF): using the command line."
else
  echo "No display (DISPLAY and WAYLAND_DISPLAY are unset): instead of the window, the" \
       "command line predicts the built-in example (SC_1, SC_2) for Saccharomyces cerevisiae."
fi
"$build/bin/tandrel" features --print-example |
  "$build/bin/tandrel" predict -s "Saccharomyces cerevisiae"
