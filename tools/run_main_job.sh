#!/usr/bin/env bash
# The main job of `make run`: the window when a display is available; without one, the
# command-line prediction of the built-in example instead. Both run in <build>/run, whose
# package/ is the project's predictor folder (the program looks for ./package), so that the
# feature files and auto-saves they write stay out of the source tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)

run_dir="$build/run"
mkdir -p "$run_dir"
if [ ! -e "$run_dir/package" ] || [ -L "$run_dir/package" ]; then
  ln -sfn "$root/package" "$run_dir/package"
fi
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
