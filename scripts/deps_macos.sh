#!/usr/bin/env bash
# Installs with Homebrew what TarnwickLabQK needs on macOS: the build tools,
# Qt 6, the libraries, and FFmpeg (with ffprobe) for the recordings. Xcode's
# Command Line Tools (clang, codesign) must be there: xcode-select --install.
set -euo pipefail
packages=(cmake ninja pkg-config qt nlohmann-json isa-l libpng libdeflate libplist ffmpeg)
missing=()
for pkg in "${packages[@]}"; do
  brew list --versions "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0
echo "Installing: ${missing[*]}"
brew install "${missing[@]}"
