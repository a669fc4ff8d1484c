# Shared by the parts of the tour.

# The installed command: a link to vornctl inside the bundle /usr/libexec/vorn-helper/Vorn.app.
vornctl=/usr/bin/vornctl

heading() { printf '\n== %s\n' "$*"; }
note() { printf '   %s\n' "$*"; }

# call [--as "COMMAND..."] ACTION [PAYLOAD]: one call through vornctl (or COMMAND), with its
# request, its reply and vornctl's exit status. Standard input is no terminal: nothing is asked.
call() {
  local -a client=("$vornctl")
  if [ "$1" = --as ]; then read -ra client <<<"$2"; shift 2; fi
  local action=$1 payload=${2-} out status=0
  printf -- "-> '%s'  payload: %s\n" "$action" "$payload"
  out=$("${client[@]}" -- "$action" "$payload" </dev/null 2>/run/tour.err) || status=$?
  if [ -s /run/tour.err ]; then
    printf '<- error (vornctl exit %d): %s\n' "$status" "$(cat /run/tour.err)"
  else
    printf '<- result (vornctl exit %d): %s\n' "$status" "$out"
  fi
}

# standin PATH BODY: a shell script put in place of a system tool.
standin() {
  mkdir -p "$(dirname "$1")"
  printf '#!/bin/sh\n%s\n' "$2" > "$1"
  chmod 755 "$1"
}
