heading "Listing, restoring and deleting quarantines"
quarantines="/Library/Application Support/Vorn/Quarantine"
for directory in "$quarantines"/*; do :; done
note "The quarantine made above, as the application lists it (newest first):"
call listQuarantines
note "Meanwhile the application wrote a new log where the quarantined one stood. Restoring puts"
note "every other item back and leaves the new file alone; the old log stays in quarantine:"
printf 'new log\n' > "/Library/Logs/Example App.log"
call restoreQuarantine "{\"directory\":\"$directory\"}"
note "Back in place: $(ls /Library/LaunchDaemons/com.example.app.helper.plist /Library/PrivilegedHelperTools/com.example.app.helper /Library/Caches/com.example.app/data/cache.db | tr '\n' ' ')"
note "The new log is untouched: $(cat "/Library/Logs/Example App.log")"
note "The rewritten manifest keeps the log, with this failure ahead of the run's own:"
printf '     %s\n' "$(cat "$directory/manifest.json")"
note "Listed again, in the same place, with its new counts:"
call listQuarantines
note "Only a direct child of the quarantine root can be deleted:"
call deleteQuarantine '{"directory":"/Library/Application Support/Vorn/Quarantine/../../../../etc"}'
call deleteQuarantine "{\"directory\":\"$directory\"}"
note "Deleted for good; a second delete finds nothing:"
call deleteQuarantine "{\"directory\":\"$directory\"}"
call listQuarantines
