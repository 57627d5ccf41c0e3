# Sourced by the build scripts: caches that outlive a clone, so a later clone on the same machine reuses them.
#   LAUNCHER_CACHE  the Windows libraries built from source (default ~/.cache/brenvik-launcher)
#   ccache          every compile, when installed; its own cache lives in ~/.cache/ccache unless CCACHE_DIR says
# launcher_args holds the CMake arguments that route compiles through ccache; a script that sets CMAKE_C_FLAGS or
# CMAKE_CXX_FLAGS itself puts launcher_flags first in them.
LAUNCHER_CACHE="${LAUNCHER_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/brenvik-launcher}"
launcher_args=()
launcher_flags=""
if command -v ccache >/dev/null 2>&1; then
  # Paths below the clone are hashed relative to it, so clones in other folders share hits.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
  # Debug information names the build folder relative to the clone: with it absolute, ccache would hash the
  # folder and a compile with -g (RelWithDebInfo, Debug) in another clone would miss.
  launcher_flags="-fdebug-prefix-map=$root=."
  launcher_args=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
    "-DCMAKE_C_FLAGS=$launcher_flags" "-DCMAKE_CXX_FLAGS=$launcher_flags")
fi
