# Shared by the parts of the tour.

app=/Applications/Vorn.app
vornctl=$app/Contents/MacOS/vornctl
mkdir -p "$app/Contents/MacOS"
cp "$VORN_BUILD_DIR/client/vornctl" "$vornctl"
cat > "$app/Contents/Info.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>CFBundleIdentifier</key>
	<string>vur.urizod.ova</string>
</dict>
</plist>
PLIST

heading() { printf '\n== %s\n' "$*"; }
note() { printf '   %s\n' "$*"; }

# call [--as CLIENT] ACTION [PAYLOAD]: one call through vornctl, with its request and reply.
call() {
  local client=$vornctl
  if [ "$1" = --as ]; then client=$2; shift 2; fi
  local action=$1 payload=${2-} out status=0
  printf -- "-> '%s'  payload: %s\n" "$action" "$payload"
  out=$("$client" "$action" "$payload" 2>/run/tour.err) || status=$?
  if [ "$status" -eq 0 ]; then
    printf '<- result: %s\n' "$out"
  else
    printf '<- error (vornctl exit %d): %s\n' "$status" "$(cat /run/tour.err)"
  fi
}

# standin PATH BODY: a shell script put in place of a system tool.
standin() {
  mkdir -p "$(dirname "$1")"
  printf '#!/bin/sh\n%s\n' "$2" > "$1"
  chmod 755 "$1"
}
