# Sourced by run.sh and test.sh from the checkout's root: installs what is
# missing and lets a clone in another folder reuse this one's compile cache.
./scripts/install-deps.sh
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
# The test programs read a precompiled header; the cache may still keep them.
export CCACHE_SLOPPINESS=pch_defines,time_macros
