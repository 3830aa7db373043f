#!/usr/bin/env bash
# Installs what is missing, builds, starts the development server on 127.0.0.1 and the app against it.
# Set STRIVORA_API_BASE_URL to use another server (the development server is then not started).
set -euo pipefail
cd "$(dirname "$0")"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != "offscreen" ]; then
  echo "Strivora needs a graphical display (DISPLAY or WAYLAND_DISPLAY is not set)." >&2
  exit 1
fi
scripts/install-deps.sh
scripts/build.sh
export STRIVORA_FONT_DIR="${STRIVORA_FONT_DIR:-$PWD/.fonts/outfit}"
if [ -z "${STRIVORA_API_BASE_URL:-}" ]; then
  PORT="${STRIVORA_DEV_PORT:-8787}"
  # Its state is kept in build/devserver-state.json, so it can be stopped and started again (delete the file
  # to start over).
  build/bin/strivora-devserver --port "$PORT" --seed-demo --state build/devserver-state.json &
  SERVER_PID=$!
  trap 'kill $SERVER_PID 2>/dev/null || true' EXIT
  export STRIVORA_API_BASE_URL="http://127.0.0.1:$PORT/api/app/v1"
  for _ in $(seq 1 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break
    sleep 0.1
  done
fi
build/bin/Strivora "$@"
