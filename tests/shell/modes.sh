# modes.sh, sourced by the release tests (after their fail function). check_modes WHAT PROGRAMS
# reads "MODE PATH" lines (ls's mode letters) on standard input: every folder must be
# drwxr-xr-x, every program (a path whose last part is one of the words PROGRAMS) -rwxr-xr-x and
# every other file -rw-r--r--, whatever the umask of the build; links are passed over. An empty
# listing fails too.
check_modes() {
  wrong=$(awk -v programs=" $2 " '
    $1 ~ /^l/ { seen++; next }
    {
      seen++
      name = $2; sub(/\/$/, "", name); sub(/.*\//, "", name)
      if ($1 ~ /^d/) want = "drwxr-xr-x"
      else if (index(programs, " " name " ")) want = "-rwxr-xr-x"
      else want = "-rw-r--r--"
      if ($1 != want) print $2 " is " $1 ", not " want
    }
    END { if (!seen) print "nothing listed" }')
  [ -z "$wrong" ] || fail "$1: $wrong"
}
