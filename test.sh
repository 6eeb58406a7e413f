#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UBSan and runs every test;
# builds the threaded tests (channel, ring, player, scanner, analysis) with
# ThreadSanitizer in build/tsan and runs them; then builds everything with
# clang in build/clang, so the tree keeps compiling with both compilers.
# Arguments go to both ctest runs.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
jobs=$(nproc)

build=build/asan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSONIVERA_SANITIZE=ON >/dev/null
cmake --build "$build" --parallel "$jobs"
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" "$@"

# ThreadSanitizer's runtime cannot place its shadow memory under the wider
# address randomisation of newer kernels; without randomisation it always can.
no_aslr=(setarch "$(uname -m)" -R)
tsan=build/tsan
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSONIVERA_SANITIZE_THREAD=ON >/dev/null
"${no_aslr[@]}" cmake --build "$tsan" --target thread_tests --parallel "$jobs"
"${no_aslr[@]}" ctest --test-dir "$tsan" --output-on-failure --parallel "$jobs" "$@"

CC=clang CXX=clang++ cmake -S . -B build/clang -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/clang --parallel "$jobs"
