# Shared by the scripts: where the sources are and how many jobs a build may use.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${BREVANTS_JOBS:-$(nproc)}"
configure() {  # configure <build-dir> <cmake options...>
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
}
# Let ccache reuse objects compiled in another checkout of the same sources.
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=1
