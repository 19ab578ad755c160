#!/usr/bin/env bash
# The main job of `make run`: the feature table of the built-in example.
set -euo pipefail
build=${1:-build}
exec "$build/bin/tandrel" features --example
