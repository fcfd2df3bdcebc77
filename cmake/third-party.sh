#!/usr/bin/env bash
# Builds libebml and libmatroska as static libraries from Debian's source packages, for a target
# that Debian has no binaries for.
#
#   third-party.sh FOLDER NAME [CMAKE OPTION...]     installs them into FOLDER/NAME
set -euo pipefail
folder=$1 prefix=$1/$2
shift 2

# apt needs deb-src entries. They are derived from the system's, in a private state folder.
fetch_sources() {
  local apt=$folder/apt
  rm -rf "$apt" "$folder/src"
  mkdir -p "$apt"/{sources,lists/partial,cache,download}
  # shellcheck disable=SC2016
  apt-get indextargets --no-release-info --format 'deb-src $(REPO_URI) $(RELEASE) main' \
      'Created-By: Packages' 'Component: main' | grep -F "$(. /etc/os-release && echo " $VERSION_CODENAME")" |
    sort -u >"$apt/sources.list"
  local options=(-qq -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/sources"
    -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o APT::Sandbox::User="$(id -un)")
  cd "$apt/download"
  apt-get "${options[@]}" update
  apt-get "${options[@]}" source libebml # With Debian's security patches.
  apt-get "${options[@]}" source --tar-only --download-only libmatroska
  mkdir -p unpacked/libmatroska
  mv libebml-*/ unpacked/libebml
  tar -xf libmatroska_*.orig.tar.?z -C unpacked/libmatroska --strip-components=1
  mv unpacked "$folder/src"
  rm -rf "$apt"
}

[[ -e $prefix/complete ]] && exit
[[ -d $folder/src ]] || (fetch_sources)
for library in libebml libmatroska; do
  cmake -S "$folder/src/$library" -B "$prefix/work/$library" -G Ninja --log-level=WARNING \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_INSTALL_MESSAGE=NEVER "$@"
  cmake --build "$prefix/work/$library" --target install
done
rm -rf "$prefix/work"
touch "$prefix/complete"
