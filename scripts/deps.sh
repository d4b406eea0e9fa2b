#!/usr/bin/env bash
# Installs the Debian packages TarnwickLabQK needs. With --test, also what the
# test suite needs (a virtual X display, a compositor, xdotool, ...).
# Quiet and quick when everything is already there.
set -euo pipefail

runtime=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev
  libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev libxcb-xfixes0-dev
  libxcb-ewmh-dev libxcb-keysyms1-dev libxcb-xkb-dev libfontconfig-dev
  libxkbcommon-x11-0 libxcb-cursor0 libxcb-icccm4 libxcb-image0 libxcb-keysyms1
  libxcb-render-util0 libxcb-xinerama0 libxcb-xkb1
  libisal-dev nlohmann-json3-dev libplist-dev libpulse-dev libpipewire-0.3-dev
  qt6-translations-l10n ffmpeg fonts-noto-cjk fonts-noto-color-emoji xdg-utils
)
testing=(
  xvfb xauth xdotool x11-utils x11-xserver-utils xcompmgr openbox imagemagick xclip scrot clang-format
  pulseaudio pulseaudio-utils
  g++-mingw-w64-x86-64-posix libpng-dev libdeflate-dev libturbojpeg0-dev
  desktop-file-utils appstream
  # the headless Wayland desktop of tests/support/wayland
  dbus sway swaybg xwayland grim util-linux xdg-desktop-portal xdg-desktop-portal-wlr
  xdg-desktop-portal-gtk pipewire pipewire-bin wireplumber gstreamer1.0-pipewire gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good python3 python3-gi gir1.2-glib-2.0
  xdg-desktop-portal-kde libkf5globalaccel-bin qt6-wayland
  # bench/wayland's peer (GStreamer's x264enc)
  gstreamer1.0-plugins-ugly
)

wanted=("${runtime[@]}")
if [[ "${1:-}" == "--test" ]]; then
  wanted+=("${testing[@]}")
fi

missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
