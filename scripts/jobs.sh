# Sourced by the scripts: takes their -j N (also -jN, --jobs N, --jobs=N), the number of build
# and test jobs, from the arguments. Sets JOBS (default: every core, or JOBS from the
# environment) and ARGS, the arguments left over.
JOBS=${JOBS:-$(nproc)}
ARGS=()
take_jobs() {
  while [ $# -gt 0 ]; do
    case "$1" in
      -j | --jobs)
        [ $# -ge 2 ] || { echo "$(basename "$0"): $1 needs a number" >&2; exit 2; }
        JOBS=$2
        shift ;;
      -j* ) JOBS=${1#-j} ;;
      --jobs=*) JOBS=${1#--jobs=} ;;
      *) ARGS+=("$1") ;;
    esac
    shift
  done
  [[ "$JOBS" =~ ^[1-9][0-9]*$ ]] || { echo "$(basename "$0"): -j needs a number of jobs, not '$JOBS'" >&2; exit 2; }
  export JOBS
}
# For a script that takes nothing but -j: refuses anything else.
no_other_args() {
  [ ${#ARGS[@]} -eq 0 ] || { echo "$(basename "$0"): unknown argument ${ARGS[0]} (it takes -j N)" >&2; exit 2; }
}
# The script's opening comment, its help text.
print_help() {
  awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"
}
