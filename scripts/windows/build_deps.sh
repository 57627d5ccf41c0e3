#!/usr/bin/env bash
# Builds the launcher's Windows libraries with MinGW-w64 into a staging prefix under a cache folder:
#   build_deps.sh CACHE_DIR
# and prints the prefix's path as its last line.
# bzip2, xz (liblzma), zstd and curl (over Schannel, Windows' own TLS) for the core, libsodium for the updater's
# signature check and brotli for the page's assets, from Debian's source packages; zlib from
# Debian's MinGW package; nlohmann-json's and fmt's headers and GoogleTest from Debian's own packages. The prefix is named
# by a digest of its inputs (this script, the toolchain file, the compiler and the source package versions), so every
# clone on the machine reuses it while they are unchanged; a lock lets one builder make it while the others wait.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
cache="$(mkdir -p "$1" && cd "$1" && pwd)"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
host=x86_64-w64-mingw32
jobs="${JOBS:-$(nproc)}"
((jobs > 4)) && jobs=4
sources=(bzip2 xz-utils libzstd curl libsodium brotli)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

# apt-get source reads deb-src lines: add one for every enabled binary line, once.
add_source_lines() {
  if grep -rqs -e '^deb-src ' -e '^Types:.*deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then return 1; fi
  local list
  for list in /etc/apt/sources.list.d/*.sources; do
    [ -f "$list" ] || continue
    sed -e 's/^Types: *deb *$/Types: deb-src/' "$list" |
      "${sudo_cmd[@]}" tee "/etc/apt/sources.list.d/launcher-src-$(basename "$list")" >/dev/null
  done
  if [ -f /etc/apt/sources.list ] && grep -qs '^deb ' /etc/apt/sources.list; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/launcher-src.list >/dev/null
  fi
  return 0
}
if add_source_lines || ! apt-cache showsrc bzip2 2>/dev/null | grep -q '^Version:'; then
  "${sudo_cmd[@]}" apt-get update -qq
fi

source_version() { apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -V | tail -n1; }

inputs="$(
  cat "$0" "$toolchain"
  dpkg-query -W -f='${Package} ${Version}\n' g++-mingw-w64-x86-64-posix libz-mingw-w64-dev nlohmann-json3-dev libfmt-dev googletest
  for pkg in "${sources[@]}"; do echo "$pkg $(source_version "$pkg")"; done
)"
prefix="$cache/windows-deps-$(printf '%s' "$inputs" | sha256sum | cut -c1-16)"
stamp="$prefix/.inputs"
exec 9>"$prefix.lock"
flock 9
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$inputs" ]; then
  echo "windows deps: staged in $prefix" >&2
  echo "$prefix"
  exit 0
fi
rm -rf "$prefix" && mkdir -p "$prefix"/{include,lib/pkgconfig,share}
work="$prefix/.src"
mkdir -p "$work"
log="$prefix/build.log"
echo "windows deps: building into $prefix (log in $log)" >&2
trap 'echo "windows deps: failed; the end of $log:" >&2; tail -n 30 "$log" >&2' ERR

fetch() {  # unpacked source tree of a Debian source package, Debian's patches applied
  local pkg="$1" dir version
  # The newest version first; a mirror may list a version whose files it no longer has.
  for version in $(apt-cache showsrc "$pkg" | sed -n 's/^Version: //p' | sort -rV | uniq); do
    # --only-source: a name that is also a binary package's (brotli) would name that binary's source version.
    (cd "$work" && apt-get source -qq --only-source "$pkg=$version" >>"$log" 2>&1) && break
    echo "windows deps: $pkg $version could not be fetched, trying an older one" >>"$log"
  done
  dir="$(find "$work" -maxdepth 1 -mindepth 1 -type d -name "${pkg%-utils}*" | head -n1)"
  [ -n "$dir" ] || { echo "windows deps: no source tree for $pkg" >&2; exit 1; }
  echo "$dir"
}

cmake_build() {  # source dir, build dir, options...
  local src="$1" out="$2"
  shift 2
  cmake -S "$src" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DLAUNCHER_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF "$@" >>"$log" 2>&1
  cmake --build "$out" -j"$jobs" >>"$log" 2>&1
  cmake --install "$out" >>"$log" 2>&1
}

write_pc() {  # name, version, libs, extra cflags
  printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\n\nName: %s\nDescription: %s\nVersion: %s\nCflags: -I${includedir} %s\nLibs: -L${libdir} %s\n' \
    "$prefix" "$1" "$1" "$2" "${4:-}" "$3" >"$prefix/lib/pkgconfig/$1.pc"
}

# zlib: Debian's MinGW build, copied so that the prefix holds everything the build links.
cp /usr/$host/include/zlib.h /usr/$host/include/zconf.h "$prefix/include/"
cp /usr/$host/lib/libz.a "$prefix/lib/"

# bzip2: the library's seven sources; its Makefile builds the tools too.
bz="$(fetch bzip2)"
mkdir -p "$work/bzip2-obj"
for c in blocksort huffman crctable randtable compress decompress bzlib; do
  $host-gcc -O2 -D_FILE_OFFSET_BITS=64 -c "$bz/$c.c" -o "$work/bzip2-obj/$c.o"
done
$host-ar rcs "$prefix/lib/libbz2.a" "$work"/bzip2-obj/*.o
cp "$bz/bzlib.h" "$prefix/include/"

# liblzma (decoders only are used; the library is built whole, without the tools).
xz="$(fetch xz-utils)"
(cd "$xz" && ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static --disable-xz \
  --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-lzma-links --disable-scripts --disable-doc \
  --disable-nls --enable-threads=vista >>"$log" 2>&1 && make -j"$jobs" -C src/liblzma install >>"$log" 2>&1)

# zstd: the library alone.
zstd="$(fetch libzstd)"
cmake_build "$zstd/build/cmake" "$work/zstd-build" -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_SHARED=OFF \
  -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF

# curl over Schannel: HTTP and HTTPS only, no OpenSSL, no CA file or path compiled in (the client passes its roots).
curl_src="$(fetch curl)"
cmake_build "$curl_src" "$work/curl-build" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DHTTP_ONLY=ON \
  -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_DISABLE_LDAP=ON -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF \
  -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF \
  -DENABLE_UNICODE=ON -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_STATICLIB=ON
grep -q 'CAINFO_BLOB' "$curl_src/lib/vtls/schannel.c" ||
  { echo "windows deps: this curl's Schannel back end takes no CA blob" >&2; exit 1; }

# libsodium: the static library, configured as Debian does (autoreconf: the source has no configure script); its
# header marks every symbol for a DLL unless SODIUM_STATIC says otherwise.
sodium="$(fetch libsodium)"
(cd "$sodium" && autoreconf -fi >>"$log" 2>&1 && ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static --disable-ssp \
  >>"$log" 2>&1 && make -j"$jobs" install >>"$log" 2>&1)
write_pc libsodium "$(source_version libsodium)" "-lsodium" "-DSODIUM_STATIC"

# brotli: the decoder and its common part (the page's assets are compressed on the build host). This version's
# CMake names its archives *-static; they are staged under the names the link asks for.
brotli="$(fetch brotli)"
cmake_build "$brotli" "$work/brotli-build" -DBROTLI_DISABLE_TESTS=ON
for lib in brotlicommon brotlidec brotlienc; do
  cp "$prefix/lib/lib$lib-static.a" "$prefix/lib/lib$lib.a"
done
rm -f "$prefix"/lib/libbrotli*.dll.a "$prefix"/lib/pkgconfig/libbrotli*.pc
write_pc libbrotlidec "$(source_version brotli)" "-lbrotlidec -lbrotlicommon"

# nlohmann-json: headers and its CMake package, which finds the headers relative to itself.
cp -r /usr/include/nlohmann "$prefix/include/"
mkdir -p "$prefix/share/cmake"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"

# fmt: its headers alone, used header-only (Debian builds its library for Linux only).
cp -r /usr/include/fmt "$prefix/include/"

# GoogleTest from Debian's sources.
cmake_build /usr/src/googletest "$work/gtest-build" -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF

rm -rf "$work"
printf '%s' "$inputs" >"$stamp"
echo "windows deps: done" >&2
echo "$prefix"
