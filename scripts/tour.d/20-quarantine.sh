heading "Quarantining an uninstalled application's leftovers"
note "The fake application \"Example App\" (com.example.app) left a launchd job, a helper, caches"
note "and a log under /Library. Stand-ins take the places of launchctl and codesign."
mkdir -p /Library/LaunchDaemons /Library/PrivilegedHelperTools /Library/Logs /Library/Caches/com.example.app/data
cat > /Library/LaunchDaemons/com.example.app.helper.plist <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>Label</key>
	<string>com.example.app.helper</string>
	<key>Program</key>
	<string>/Library/PrivilegedHelperTools/com.example.app.helper</string>
</dict>
</plist>
PLIST
printf 'helper\n' > /Library/PrivilegedHelperTools/com.example.app.helper
printf 'cache\n' > /Library/Caches/com.example.app/data/cache.db
printf 'log\n' > "/Library/Logs/Example App.log"
standin /bin/launchctl 'echo "launchctl $*" >> /run/tour-launchctl.log'
standin /usr/bin/codesign 'case "$3" in
  "/Applications/Example App.app"|/Library/PrivilegedHelperTools/com.example.app.helper) echo TeamIdentifier=EXAMPLE123;;
esac'
note "/etc/hosts lies outside the allowed subtrees and is refused; the job is checked against"
note "the application's signing team, booted out, then moved with everything else:"
call quarantineSystemLeftovers '{"paths":["/Library/LaunchDaemons/com.example.app.helper.plist","/Library/PrivilegedHelperTools/com.example.app.helper","/Library/Caches/com.example.app","/Library/Logs/Example App.log","/etc/hosts"],"bundleId":"com.example.app","appName":"Example App","appPath":"/Applications/Example App.app","uid":501,"verifyTeamPaths":["/Library/LaunchDaemons/com.example.app.helper.plist"]}'
note "What the launchctl stand-in was asked to do:"
sed 's/^/     /' /run/tour-launchctl.log
note "The quarantine on disk (modes and names):"
(cd "/Library/Application Support/Vorn/Quarantine" && find . -mindepth 1 | sort | while read -r item; do
  printf '     %s %s\n' "$(stat -c %a "$item")" "$item"
done)
note "Its manifest:"
printf '     %s\n' "$(cat "/Library/Application Support/Vorn/Quarantine"/*/manifest.json)"
note "/etc/hosts is untouched: $(test -f /etc/hosts && echo present)"
note "A payload with a negative uid is refused as a whole, and no quarantine is made:"
call quarantineSystemLeftovers '{"paths":["/Library/Caches/x"],"bundleId":"","appName":"","appPath":"","uid":-1,"verifyTeamPaths":[]}'
note "Quarantines on disk: $(ls "/Library/Application Support/Vorn/Quarantine" | wc -l)"
