# Sourced by run.sh and test.sh from the checkout's root: installs what is
# missing and lets a clone in another folder reuse this one's compile cache.
./scripts/install-deps.sh
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
