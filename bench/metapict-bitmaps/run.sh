#!/bin/sh
# metapict bitmap benchmark: the metapict benchmark on a generated metafile of
# direct-colour and run-length bitmaps, pattern brushes and holes.
# Usage: bench/metapict-bitmaps/run.sh [BUILD_DIR] [MB]
exec "$(dirname "$0")/../metapict/run.sh" "${1:-build}" "${2:-50}" bitmaps
