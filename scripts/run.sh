#!/usr/bin/env bash
# Installs what is missing, builds the tool and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"
if [ ! -x build/default/app/vexo-test ]; then
    echo "The main window is not built yet: nothing to start."
    exit 0
fi
exec build/default/app/vexo-test
