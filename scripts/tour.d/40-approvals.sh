heading "Execution approvals"
note "A cleaning plan for two items, valid for 300 seconds:"
call registerApproval '{"planId":"tour-plan","planKind":"clean","appPath":"/Applications/Example.app","executor":"vorn-cleaner","ttlSeconds":300,"paths":[{"path":"/Users/a/Library/Caches/com.example.app","action":"trash","dev":16777220,"ino":4242},{"path":"/Users/a/Library/Logs/com.example.app","action":"remove"}]}'
note "The approval file it wrote, with its mode:"
approvals="/Library/Application Support/Vorn/Approvals"
stat -c '   %A %n' "$approvals" "$approvals/tour-plan.json"
printf '   %s\n' "$(cat "$approvals/tour-plan.json")"
note "A plan whose third entry names a path outside the rules is refused, and nothing is written:"
call registerApproval '{"planId":"tour-refused","planKind":"uninstall","appPath":"","executor":"vorn-cleaner","ttlSeconds":300,"paths":[{"path":"/Applications/Example.app","action":"trash"},{"path":"/Library/Preferences/com.example.plist","action":"remove"},{"path":"/Users/a/../../etc","action":"remove"}]}'
note "The approvals directory still holds only: $(ls "$approvals")"
