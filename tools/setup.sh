# Sourced by ./run and ./run-tests: installs the Debian packages the build
# (and, with "tests", the test suite) needs, then configures and builds.
# Set TLOOM_BUILD_DIR to build elsewhere than build/ and TLOOM_CMAKE_ARGS to
# pass options to CMake (for instance -DTLOOM_SANITIZE=ON).

# fonts-urw-base35 gives the forms' Helvetica the metrics the small windows
# were drawn with; without it their captions are cut.
tloom_packages_build="cmake make g++ pkg-config qtbase5-dev qtbase5-private-dev qtbase5-dev-tools libqt5sql5-sqlite qt5-image-formats-plugins zlib1g-dev fonts-urw-base35"
# openbox and xdotool: the window checks under a window manager, driven by
# the real pointer. libqt5svg5: Qt's SVG image plug-in, without which the SVG
# picture cases are skipped.
tloom_packages_tests="zip unzip python3 poppler-utils qpdf sqlite3 xvfb xauth openbox xdotool libqt5svg5"

# Another package run, as a fresh machine often has going, holds apt's locks
# for a while; the install waits for it (up to this many seconds) instead of
# failing with exit code 100.
tloom_apt_lock_wait=600

# apt-get install waits for the dpkg lock under DPkg::Lock::Timeout, but
# apt 2.6's update fails at once on the package lists' lock whatever the
# options, so the update is tried again while that lock is what stops it.
tloom_apt_update() {
    local deadline=$((SECONDS + tloom_apt_lock_wait)) out told=""
    while :; do
        # The C locale keeps the lock message matchable.
        if out=$(LC_ALL=C apt-get -o DPkg::Lock::Timeout="$tloom_apt_lock_wait" update -qq 2>&1); then
            [ -z "$out" ] || printf '%s\n' "$out"
            return 0
        fi
        if [[ $out != *"Could not get lock"* ]] || [ "$SECONDS" -ge "$deadline" ]; then
            printf '%s\n' "$out" >&2
            return 1
        fi
        [ -n "$told" ] || echo "Waiting for another package run to release apt's lock..."
        told=1
        sleep 5
    done
}

tloom_apt_install() {
    apt-get -o DPkg::Lock::Timeout="$tloom_apt_lock_wait" install -y -qq --no-install-recommends "$@"
}

tloom_ensure_packages() {
    local wanted="$tloom_packages_build"
    [ "${1:-}" = tests ] && wanted="$wanted $tloom_packages_tests"
    local missing=""
    for p in $wanted; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" = 0 ]; then
        echo "Installing:$missing"
        export DEBIAN_FRONTEND=noninteractive
        # shellcheck disable=SC2086
        tloom_apt_update && tloom_apt_install $missing
    else
        echo "These Debian packages are missing:$missing" >&2
        echo "Install them with: sudo apt-get install$missing" >&2
        return 1
    fi
}

tloom_build() {
    local dir="${TLOOM_BUILD_DIR:-build}"
    # shellcheck disable=SC2086
    cmake -S "$tloom_root" -B "$tloom_root/$dir" ${TLOOM_CMAKE_ARGS:-} >/dev/null &&
        cmake --build "$tloom_root/$dir" -j "$(nproc)"
}
