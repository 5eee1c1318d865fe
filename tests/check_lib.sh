# Shared by the end-to-end test scripts: `check WHAT COMMAND...` runs COMMAND, prints "ok" or
# "FAIL" with WHAT, and counts the failures in $failures.
failures=0

check() {  # description, condition...
    local what=$1
    shift
    if "$@"; then
        echo "ok   $what"
    else
        echo "FAIL $what"
        failures=$((failures + 1))
    fi
}
