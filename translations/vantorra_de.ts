<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>MainWindow</name>
    <message>
        <source>Vantorra</source>
        <translation>Vantorra</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Quit Vantorra</source>
        <translation>Vantorra &amp;beenden</translation>
    </message>
    <message>
        <source>Ctrl+Q</source>
        <translation>Ctrl+Q</translation>
    </message>
</context>
<context>
    <name>OnDiskNote</name>
    <message>
        <source>≈ %1 on disk</source>
        <translation>≈ %1 auf dem Datenträger</translation>
    </message>
</context>
<context>
    <name>vantorra::AppShell</name>
    <message>
        <source>Cleanup</source>
        <translation>Bereinigen</translation>
    </message>
    <message>
        <source>Visualize</source>
        <translation>Visualisieren</translation>
    </message>
    <message>
        <source>History</source>
        <translation>Verlauf</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
</context>
<context>
    <name>vantorra::CleanupPage</name>
    <message>
        <source>Find clutter to clean</source>
        <translation>Überflüssiges zum Bereinigen finden</translation>
    </message>
    <message>
        <source>The Cleanup Copilot works from a completed scan. Scan a folder to surface provably-safe items, each explained.</source>
        <translation>Der Bereinigungs-Copilot arbeitet mit einem abgeschlossenen Scan. Scannen Sie einen Ordner, um nachweislich sichere Einträge zu finden – jeder mit Erklärung.</translation>
    </message>
    <message>
        <source>Re-detect</source>
        <translation>Erneut suchen</translation>
    </message>
    <message>
        <source>Cleanup Copilot</source>
        <translation>Bereinigungs-Copilot</translation>
    </message>
    <message>
        <source>Safety-gated, recoverable — nothing is removed without you.</source>
        <translation>Sicherheitsgeprüft, wiederherstellbar – nichts wird ohne Sie entfernt.</translation>
    </message>
    <message>
        <source>These results are for &quot;%1&quot;. Rescan to look inside &quot;%2&quot;.</source>
        <translation>Diese Ergebnisse gelten für „%1“. Scannen Sie erneut, um in „%2“ zu suchen.</translation>
    </message>
    <message>
        <source>Rescan this folder</source>
        <translation>Diesen Ordner erneut scannen</translation>
    </message>
    <message>
        <source>Folder changed</source>
        <translation>Ordner geändert</translation>
    </message>
    <message>
        <source>Detect again</source>
        <translation>Erneut suchen</translation>
    </message>
    <message>
        <source>Nothing clearly reclaimable</source>
        <translation>Nichts eindeutig Freigebbares</translation>
    </message>
    <message>
        <source>Your scanned folder is already tidy — no caches, build artifacts or duplicates that are safe to remove.</source>
        <translation>Ihr gescannter Ordner ist bereits aufgeräumt – keine Caches, Build-Artefakte oder Duplikate, die sich sicher entfernen lassen.</translation>
    </message>
</context>
<context>
    <name>vantorra::Copilot</name>
    <message>
        <source>Nothing to reclaim right now</source>
        <translation>Derzeit nichts freizugeben</translation>
    </message>
    <message>
        <source>I scanned for caches, build artifacts, trash and duplicates and found nothing clearly safe to remove. Your disk is already tidy.</source>
        <translation>Ich habe nach Caches, Build-Artefakten, Papierkorb und Duplikaten gesucht und nichts gefunden, das sich eindeutig sicher entfernen lässt. Ihr Speicher ist bereits aufgeräumt.</translation>
    </message>
    <message>
        <source>Up to %1 looks reclaimable</source>
        <translation>Bis zu %1 scheinen freigebbar</translation>
    </message>
    <message>
        <source>I pre-selected %1 item worth %2 that are safe to reclaim right now (caches, trash, temp files — all rebuilt on demand). </source>
        <translation>Ich habe %1 Eintrag mit %2 vorausgewählt, der sich sofort sicher freigeben lässt (Caches, Papierkorb, temporäre Dateien – alles wird bei Bedarf neu erzeugt). </translation>
    </message>
    <message>
        <source>I pre-selected %1 items worth %2 that are safe to reclaim right now (caches, trash, temp files — all rebuilt on demand). </source>
        <translation>Ich habe %1 Einträge mit %2 vorausgewählt, die sich sofort sicher freigeben lassen (Caches, Papierkorb, temporäre Dateien – alles wird bei Bedarf neu erzeugt). </translation>
    </message>
    <message>
        <source>I found no auto-safe items. </source>
        <translation>Ich habe keine automatisch sicheren Einträge gefunden. </translation>
    </message>
    <message>
        <source>%1 more item (%2) need your review before I touch them — nothing there is pre-selected.</source>
        <translation>%1 weiterer Eintrag (%2) muss von Ihnen geprüft werden, bevor ich ihn anfasse – dort ist nichts vorausgewählt.</translation>
    </message>
    <message>
        <source>%1 more items (%2) need your review before I touch them — nothing there is pre-selected.</source>
        <translation>%1 weitere Einträge (%2) müssen von Ihnen geprüft werden, bevor ich sie anfasse – dort ist nichts vorausgewählt.</translation>
    </message>
    <message>
        <source> Heads up: this contains files modified in the last 14 days, so I left it unchecked. Confirm you don&apos;t need them before reclaiming.</source>
        <translation> Achtung: Dies enthält Dateien, die in den letzten 14 Tagen geändert wurden, daher habe ich es nicht angekreuzt. Vergewissern Sie sich vor dem Freigeben, dass Sie sie nicht brauchen.</translation>
    </message>
    <message>
        <source> This is a review-tier item, so it is never pre-selected — you decide.</source>
        <translation> Dies ist ein zu prüfender Eintrag und wird daher nie vorausgewählt – Sie entscheiden.</translation>
    </message>
    <message>
        <source> Last changed %1.</source>
        <translation> Zuletzt geändert: %1.</translation>
    </message>
</context>
<context>
    <name>vantorra::CoreText</name>
    <message>
        <source>App &amp; system caches</source>
        <translation>App- und System-Caches</translation>
    </message>
    <message>
        <source>Browser caches</source>
        <translation>Browser-Caches</translation>
    </message>
    <message>
        <source>Dev build artifacts</source>
        <translation>Build-Artefakte</translation>
    </message>
    <message>
        <source>Package-manager caches</source>
        <translation>Paketmanager-Caches</translation>
    </message>
    <message>
        <source>Trash</source>
        <translation>Papierkorb</translation>
    </message>
    <message>
        <source>Logs &amp; crash reports</source>
        <translation>Protokolle und Absturzberichte</translation>
    </message>
    <message>
        <source>Temporary files</source>
        <translation>Temporäre Dateien</translation>
    </message>
    <message>
        <source>Old large downloads</source>
        <translation>Alte große Downloads</translation>
    </message>
    <message>
        <source>Duplicate files</source>
        <translation>Doppelte Dateien</translation>
    </message>
    <message>
        <source>Orphaned app leftovers</source>
        <translation>Verwaiste App-Reste</translation>
    </message>
    <message>
        <source>Old screenshots &amp; recordings</source>
        <translation>Alte Bildschirmfotos und -aufnahmen</translation>
    </message>
    <message>
        <source>Old large files</source>
        <translation>Alte große Dateien</translation>
    </message>
    <message>
        <source>Safe to reclaim</source>
        <translation>Sicher freizugeben</translation>
    </message>
    <message>
        <source>Review first</source>
        <translation>Erst prüfen</translation>
    </message>
    <message>
        <source>other file system — not scanned</source>
        <translation>anderes Dateisystem – nicht gescannt</translation>
    </message>
    <message>
        <source>excluded — not scanned</source>
        <translation>ausgeschlossen – nicht gescannt</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>Hell</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>Dunkel</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>System</translation>
    </message>
    <message>
        <source>OpenRouter</source>
        <translation>OpenRouter</translation>
    </message>
    <message>
        <source>OpenAI-compatible</source>
        <translation>OpenAI-kompatibel</translation>
    </message>
    <message>
        <source>Anthropic-compatible</source>
        <translation>Anthropic-kompatibel</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Aus</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Niedrig</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Mittel</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Hoch</translation>
    </message>
    <message>
        <source>Unexpected error contacting the AI provider.</source>
        <translation>Unerwarteter Fehler beim Kontakt mit dem KI-Anbieter.</translation>
    </message>
    <message>
        <source>No API key is stored. Enter one above first.</source>
        <translation>Es ist kein API-Schlüssel gespeichert. Geben Sie zuerst oben einen ein.</translation>
    </message>
    <message>
        <source>The AI copilot failed unexpectedly. Your files were untouched.</source>
        <translation>Der KI-Copilot ist unerwartet fehlgeschlagen. Ihre Dateien blieben unberührt.</translation>
    </message>
    <message>
        <source>No API key is stored. Add one in Settings.</source>
        <translation>Es ist kein API-Schlüssel gespeichert. Fügen Sie einen in den Einstellungen hinzu.</translation>
    </message>
    <message>
        <source>Wait until the running scan, detection or removal has ended.</source>
        <translation>Warten Sie, bis der laufende Scan, die Suche oder das Entfernen beendet ist.</translation>
    </message>
    <message>
        <source>Imported scan: these files may not be on this machine, so nothing can be removed from here.</source>
        <translation>Importierter Scan: Diese Dateien sind womöglich nicht auf diesem Rechner, daher kann hier nichts entfernt werden.</translation>
    </message>
    <message>
        <source>There is no scan to export.</source>
        <translation>Es gibt keinen Scan zum Exportieren.</translation>
    </message>
    <message>
        <source>Another removal is still running</source>
        <translation>Ein anderer Entfernungsvorgang läuft noch</translation>
    </message>
    <message>
        <source>Move to Bin failed</source>
        <translation>Verschieben in den Papierkorb fehlgeschlagen</translation>
    </message>
    <message>
        <source>No longer exists</source>
        <translation>Existiert nicht mehr</translation>
    </message>
    <message>
        <source>Made with care by Vantorra</source>
        <translation>Mit Sorgfalt gemacht von Vantorra</translation>
    </message>
</context>
<context>
    <name>vantorra::FileDialogFolderPicker</name>
    <message>
        <source>Choose a folder</source>
        <translation>Ordner auswählen</translation>
    </message>
</context>
<context>
    <name>vantorra::FindingCard</name>
    <message>
        <source>Suggested by AI · review</source>
        <translation>Von KI vorgeschlagen · prüfen</translation>
    </message>
    <message>
        <source>Recent files inside</source>
        <translation>Enthält neue Dateien</translation>
    </message>
    <message>
        <source>Blocked: </source>
        <translation>Blockiert: </translation>
    </message>
    <message>
        <source>%1 files</source>
        <translation>%1 Dateien</translation>
    </message>
    <message>
        <source>Last used %1</source>
        <translation>Zuletzt genutzt: %1</translation>
    </message>
    <message>
        <source>Select %1</source>
        <translation>%1 auswählen</translation>
    </message>
</context>
<context>
    <name>vantorra::FindingsListView</name>
    <message>
        <source>Select all</source>
        <translation>Alle auswählen</translation>
    </message>
    <message>
        <source>%1 selected</source>
        <translation>%1 ausgewählt</translation>
    </message>
    <message>
        <source>Findings</source>
        <translation>Funde</translation>
    </message>
    <message>
        <source>Actions</source>
        <translation>Aktionen</translation>
    </message>
    <message>
        <source>Never suggest this again</source>
        <translation>Dies nie wieder vorschlagen</translation>
    </message>
    <message>
        <source>Never suggest %1 in %2 again</source>
        <translation>%1 in %2 nie wieder vorschlagen</translation>
    </message>
</context>
<context>
    <name>vantorra::FindingsModel</name>
    <message>
        <source>Any age</source>
        <translation>Beliebiges Alter</translation>
    </message>
    <message>
        <source>&gt; 30 days</source>
        <translation>&gt; 30 Tage</translation>
    </message>
    <message>
        <source>&gt; 6 months</source>
        <translation>&gt; 6 Monate</translation>
    </message>
    <message>
        <source>&gt; 1 year</source>
        <translation>&gt; 1 Jahr</translation>
    </message>
    <message>
        <source>&gt; 2 years</source>
        <translation>&gt; 2 Jahre</translation>
    </message>
    <message>
        <source>&gt; 5 years</source>
        <translation>&gt; 5 Jahre</translation>
    </message>
    <message>
        <source>Any size</source>
        <translation>Beliebige Größe</translation>
    </message>
    <message>
        <source>&gt; 100 MB</source>
        <translation>&gt; 100 MB</translation>
    </message>
    <message>
        <source>&gt; 500 MB</source>
        <translation>&gt; 500 MB</translation>
    </message>
    <message>
        <source>&gt; 1 GB</source>
        <translation>&gt; 1 GB</translation>
    </message>
    <message>
        <source>&gt; 5 GB</source>
        <translation>&gt; 5 GB</translation>
    </message>
    <message>
        <source>, %1 selected</source>
        <translation>, %1 ausgewählt</translation>
    </message>
    <message>
        <source>Expanded group</source>
        <translation>Aufgeklappte Gruppe</translation>
    </message>
    <message>
        <source>Collapsed group</source>
        <translation>Zugeklappte Gruppe</translation>
    </message>
</context>
<context>
    <name>vantorra::FolderPickFlow</name>
    <message>
        <source>Could not open the folder picker: %1</source>
        <translation>Die Ordnerauswahl konnte nicht geöffnet werden: %1</translation>
    </message>
</context>
<context>
    <name>vantorra::Format</name>
    <message>
        <source>%1s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1m %2s</source>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>%1y ago</source>
        <translation>vor %1 J.</translation>
    </message>
    <message>
        <source>%1mo ago</source>
        <translation>vor %1 Mon.</translation>
    </message>
    <message>
        <source>%1d ago</source>
        <translation>vor %1 Tg.</translation>
    </message>
    <message>
        <source>%1h ago</source>
        <translation>vor %1 Std.</translation>
    </message>
    <message>
        <source>%1m ago</source>
        <translation>vor %1 Min.</translation>
    </message>
    <message>
        <source>just now</source>
        <translation>gerade eben</translation>
    </message>
    <message>
        <source>d MMM yyyy</source>
        <translation>d. MMM yyyy</translation>
    </message>
</context>
<context>
    <name>vantorra::HistoryPage</name>
    <message>
        <source>Empty all</source>
        <translation>Alles leeren</translation>
    </message>
    <message>
        <source>History &amp; quarantine</source>
        <translation>Verlauf und Quarantäne</translation>
    </message>
    <message>
        <source>Everything Vantorra moved is here — restore it, or empty the quarantine to reclaim the space for good.</source>
        <translation>Alles, was Vantorra verschoben hat, ist hier – stellen Sie es wieder her oder leeren Sie die Quarantäne, um den Platz endgültig freizugeben.</translation>
    </message>
    <message>
        <source>In quarantine</source>
        <translation>In Quarantäne</translation>
    </message>
    <message>
        <source>Files held</source>
        <translation>Enthaltene Dateien</translation>
    </message>
    <message>
        <source>Cleanup batches</source>
        <translation>Bereinigungen</translation>
    </message>
    <message>
        <source>No cleanups yet</source>
        <translation>Noch keine Bereinigungen</translation>
    </message>
    <message>
        <source>When you approve a plan, each batch appears here with full restore controls.</source>
        <translation>Sobald Sie einen Plan bestätigen, erscheint jede Bereinigung hier – vollständig wiederherstellbar.</translation>
    </message>
    <message>
        <source>This permanently removes %1 batches. This cannot be undone.</source>
        <translation>Damit werden %1 Bereinigungen endgültig entfernt. Dies kann nicht rückgängig gemacht werden.</translation>
    </message>
    <message>
        <source>Empty all quarantine?</source>
        <translation>Gesamte Quarantäne leeren?</translation>
    </message>
    <message>
        <source>This removes %1 for good. It cannot be restored afterwards.</source>
        <translation>Damit werden %1 endgültig entfernt. Danach ist keine Wiederherstellung möglich.</translation>
    </message>
    <message>
        <source>Delete permanently?</source>
        <translation>Endgültig löschen?</translation>
    </message>
    <message>
        <source>Permanently reclaimed %1.</source>
        <translation>%1 endgültig freigegeben.</translation>
    </message>
    <message>
        <source>Restored %1 items to their original locations.</source>
        <translation>%1 Elemente an ihren ursprünglichen Ort wiederhergestellt.</translation>
    </message>
    <message>
        <source>Restored with %1 problems (originals occupied or missing).</source>
        <translation>Mit %1 Problemen wiederhergestellt (Originalort belegt oder nicht vorhanden).</translation>
    </message>
    <message>
        <source>Emptying the quarantine would free %1 on the disk at %2.</source>
        <translation>Das Leeren der Quarantäne würde %1 auf dem Datenträger unter %2 freigeben.</translation>
    </message>
    <message>
        <source>Deleting this batch would free %1 on the disk at %2.</source>
        <translation>Das Löschen dieser Bereinigung würde %1 auf dem Datenträger unter %2 freigeben.</translation>
    </message>
</context>
<context>
    <name>vantorra::KeepListCard</name>
    <message>
        <source>Not suggested again from the next detection on.</source>
        <translation>Ab der nächsten Suche nicht mehr vorgeschlagen.</translation>
    </message>
    <message>
        <source>Could not save the list.</source>
        <translation>Die Liste konnte nicht gespeichert werden.</translation>
    </message>
    <message>
        <source>Never suggested again</source>
        <translation>Nie wieder vorgeschlagen</translation>
    </message>
    <message>
        <source>Detection and the AI copilot skip these, from the next detection on. Add one with &quot;Never suggest this again&quot; on a finding.</source>
        <translation>Die Suche und der KI-Copilot überspringen diese ab der nächsten Suche. Fügen Sie Einträge mit „Dies nie wieder vorschlagen“ an einem Fund hinzu.</translation>
    </message>
    <message>
        <source>Nothing kept.</source>
        <translation>Nichts ausgenommen.</translation>
    </message>
    <message>
        <source>%1 — only %2</source>
        <translation>%1 – nur %2</translation>
    </message>
    <message>
        <source>The saved list cannot be used (%1); nothing is kept until it is replaced.</source>
        <translation>Die gespeicherte Liste ist unbrauchbar (%1); bis sie ersetzt wird, ist nichts ausgenommen.</translation>
    </message>
</context>
<context>
    <name>vantorra::MacPermissionNotice</name>
    <message>
        <source>Scanning your whole Mac? Grant Full Disk Access</source>
        <translation>Den ganzen Mac scannen? Gewähren Sie den vollen Festplattenzugriff</translation>
    </message>
    <message>
        <source>macOS protects folders like Desktop, Documents and Downloads. For a complete picture, grant Vantorra Full Disk Access in %1. You can still scan any folder you pick without it.</source>
        <translation>macOS schützt Ordner wie Schreibtisch, Dokumente und Downloads. Für ein vollständiges Bild gewähren Sie Vantorra in %1 den vollen Festplattenzugriff. Auch ohne ihn können Sie jeden gewählten Ordner scannen.</translation>
    </message>
    <message>
        <source>Open %1</source>
        <translation>%1 öffnen</translation>
    </message>
    <message>
        <source>How do I do this?</source>
        <translation>Wie geht das?</translation>
    </message>
    <message>
        <source>Hide steps</source>
        <translation>Schritte ausblenden</translation>
    </message>
</context>
<context>
    <name>vantorra::PreviewDialog</name>
    <message>
        <source>%1 · %2 files</source>
        <translation>%1 · %2 Dateien</translation>
    </message>
    <message>
        <source>%1 · %2 files · %3</source>
        <translation>%1 · %2 Dateien · %3</translation>
    </message>
</context>
<context>
    <name>vantorra::ReadOnlyPathsBar</name>
    <message>
        <source>Copy paths</source>
        <translation>Pfade kopieren</translation>
    </message>
    <message>
        <source>Save paths…</source>
        <translation>Pfade speichern …</translation>
    </message>
    <message>
        <source>Copied 1 path</source>
        <translation>1 Pfad kopiert</translation>
    </message>
    <message>
        <source>Copied %1 paths</source>
        <translation>%1 Pfade kopiert</translation>
    </message>
    <message>
        <source>Save paths</source>
        <translation>Pfade speichern</translation>
    </message>
    <message>
        <source>Could not save the paths: %1</source>
        <translation>Die Pfade konnten nicht gespeichert werden: %1</translation>
    </message>
    <message>
        <source>Saved %1 paths to %2</source>
        <translation>%1 Pfade in %2 gespeichert</translation>
    </message>
</context>
<context>
    <name>vantorra::RemovableRows</name>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Remove %1</source>
        <translation>%1 entfernen</translation>
    </message>
</context>
<context>
    <name>vantorra::RemovalActions</name>
    <message>
        <source>Move to Quarantine?</source>
        <translation>In die Quarantäne verschieben?</translation>
    </message>
    <message>
        <source>Move to Quarantine</source>
        <translation>In die Quarantäne verschieben</translation>
    </message>
    <message>
        <source>%1 item(s) will move to Vantorra&apos;s internal quarantine (~/.vantorra/quarantine) and can be restored any time from History until you empty it.</source>
        <translation>%1 Element(e) werden in Vantorras interne Quarantäne (~/.vantorra/quarantine) verschoben und lassen sich jederzeit im Verlauf wiederherstellen, bis Sie sie leeren.</translation>
    </message>
    <message>
        <source>Quarantined %1 item(s)</source>
        <translation>%1 Element(e) in Quarantäne verschoben</translation>
    </message>
    <message>
        <source>Move to Bin?</source>
        <translation>In den Papierkorb verschieben?</translation>
    </message>
    <message>
        <source>Move to Bin</source>
        <translation>In den Papierkorb</translation>
    </message>
    <message>
        <source>%1 item(s) will be moved to your system Trash / Recycle Bin, where you can restore them from the OS.</source>
        <translation>%1 Element(e) werden in den Papierkorb des Systems verschoben und lassen sich dort über das Betriebssystem wiederherstellen.</translation>
    </message>
    <message>
        <source>Moved %1 to Bin</source>
        <translation>%1 in den Papierkorb verschoben</translation>
    </message>
    <message>
        <source>Delete permanently</source>
        <translation>Endgültig löschen</translation>
    </message>
    <message>
        <source>Deleted %1 permanently</source>
        <translation>%1 endgültig gelöscht</translation>
    </message>
    <message>
        <source>Busy: another removal is still running. Try again when it ends.</source>
        <translation>Beschäftigt: Ein anderer Entfernungsvorgang läuft noch. Versuchen Sie es danach erneut.</translation>
    </message>
    <message>
        <source>Could not reveal the file: %1</source>
        <translation>Die Datei konnte nicht angezeigt werden: %1</translation>
    </message>
    <message>
        <source> · %1 blocked by the Safety Engine</source>
        <translation> · %1 von der Sicherheitsprüfung blockiert</translation>
    </message>
    <message>
        <source> · %1 failed</source>
        <translation> · %1 fehlgeschlagen</translation>
    </message>
    <message>
        <source>%1 on the disk at %2</source>
        <translation>%1 auf dem Datenträger unter %2</translation>
    </message>
    <message>
        <source>Nothing comes back on the disk until the Trash is emptied; emptying it would then free %1.</source>
        <translation>Auf dem Datenträger wird erst Platz frei, wenn der Papierkorb geleert wird; das Leeren würde dann %1 freigeben.</translation>
    </message>
</context>
<context>
    <name>vantorra::RemovalProgressStrip</name>
    <message>
        <source>Removal progress</source>
        <translation>Fortschritt des Entfernens</translation>
    </message>
</context>
<context>
    <name>vantorra::ScanFileActions</name>
    <message>
        <source>&amp;Open Scan File…</source>
        <translation>Scan-Datei ö&amp;ffnen …</translation>
    </message>
    <message>
        <source>&amp;Export Scan…</source>
        <translation>Scan e&amp;xportieren …</translation>
    </message>
    <message>
        <source>Opening %1…</source>
        <translation>%1 wird geöffnet …</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Open Scan File</source>
        <translation>Scan-Datei öffnen</translation>
    </message>
    <message>
        <source>Could not open the scan file</source>
        <translation>Die Scan-Datei konnte nicht geöffnet werden</translation>
    </message>
    <message>
        <source>Export Scan</source>
        <translation>Scan exportieren</translation>
    </message>
    <message>
        <source>Could not export the scan</source>
        <translation>Der Scan konnte nicht exportiert werden</translation>
    </message>
    <message>
        <source>Exported the scan to %1</source>
        <translation>Scan nach %1 exportiert</translation>
    </message>
</context>
<context>
    <name>vantorra::ScanScopeCard</name>
    <message>
        <source>Scanning</source>
        <translation>Scannen</translation>
    </message>
    <message>
        <source>Scan other file systems too</source>
        <translation>Auch andere Dateisysteme scannen</translation>
    </message>
    <message>
        <source>Off: folders on another disk, network share or mounted image are shown as &quot;other file system — not scanned&quot;. Applies to the next scan.</source>
        <translation>Aus: Ordner auf einem anderen Datenträger, einer Netzwerkfreigabe oder einem eingehängten Abbild werden als „anderes Dateisystem – nicht gescannt“ angezeigt. Gilt ab dem nächsten Scan.</translation>
    </message>
    <message>
        <source>Excluded folders</source>
        <translation>Ausgeschlossene Ordner</translation>
    </message>
    <message>
        <source>Scans never enter these folders. Add one here or with &quot;Exclude from scans&quot; on a row of the size list.</source>
        <translation>Scans betreten diese Ordner nie. Fügen Sie hier einen hinzu oder mit „Von Scans ausschließen“ an einer Zeile der Größenliste.</translation>
    </message>
    <message>
        <source>No folders excluded.</source>
        <translation>Keine Ordner ausgeschlossen.</translation>
    </message>
    <message>
        <source>Exclude a folder…</source>
        <translation>Ordner ausschließen …</translation>
    </message>
</context>
<context>
    <name>vantorra::ScanToolbar</name>
    <message>
        <source>Choose…</source>
        <translation>Auswählen …</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>%1 files</source>
        <translation>%1 Dateien</translation>
    </message>
    <message>
        <source>Rescan</source>
        <translation>Erneut scannen</translation>
    </message>
    <message>
        <source>Scan</source>
        <translation>Scannen</translation>
    </message>
</context>
<context>
    <name>vantorra::SettingsPage</name>
    <message>
        <source>stored in your OS keychain</source>
        <translation>im Schlüsselbund des Systems gespeichert</translation>
    </message>
    <message>
        <source>stored in your keyring</source>
        <translation>in Ihrem Schlüsselbund gespeichert</translation>
    </message>
    <message>
        <source>POST {baseUrl}/chat/completions · OpenRouter routes to many models (OpenAI, Anthropic, DeepSeek, Llama…) behind one key.</source>
        <translation>POST {baseUrl}/chat/completions · OpenRouter leitet mit einem Schlüssel an viele Modelle weiter (OpenAI, Anthropic, DeepSeek, Llama …).</translation>
    </message>
    <message>
        <source>POST {baseUrl}/chat/completions · works with OpenAI, Azure, Groq, Ollama and other OpenAI-style servers.</source>
        <translation>POST {baseUrl}/chat/completions · funktioniert mit OpenAI, Azure, Groq, Ollama und anderen OpenAI-artigen Servern.</translation>
    </message>
    <message>
        <source>POST {baseUrl}/v1/messages · works with the Anthropic API and compatible gateways.</source>
        <translation>POST {baseUrl}/v1/messages · funktioniert mit der Anthropic-API und kompatiblen Gateways.</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Configure an optional AI copilot. Everything here is off until you turn it on — Vantorra works fully offline by default.</source>
        <translation>Richten Sie einen optionalen KI-Copiloten ein. Alles hier ist aus, bis Sie es einschalten – Vantorra arbeitet standardmäßig vollständig offline.</translation>
    </message>
    <message>
        <source>Your privacy</source>
        <translation>Ihre Privatsphäre</translation>
    </message>
    <message>
        <source>When enabled, Vantorra sends only file and folder names, sizes and dates to your configured AI provider — never the contents of your files. Your API key is %1 and used only to call the endpoint you configure. The AI can rank and explain; it can never delete anything, and any path it suggests is re-checked by the Safety Engine and shown to you for review. Plain http:// is used only for this computer (localhost, 127.0.0.1, ::1); any other server needs https, or your explicit choice to allow plain http, which sends the key unencrypted.</source>
        <translation>Wenn eingeschaltet, sendet Vantorra nur Datei- und Ordnernamen, Größen und Daten an Ihren eingerichteten KI-Anbieter – niemals den Inhalt Ihrer Dateien. Ihr API-Schlüssel ist %1 und wird nur für Aufrufe des von Ihnen eingerichteten Endpunkts verwendet. Die KI kann ordnen und erklären; sie kann nie etwas löschen, und jeder vorgeschlagene Pfad wird von der Sicherheitsprüfung erneut geprüft und Ihnen zur Durchsicht gezeigt. Unverschlüsseltes http:// wird nur für diesen Computer verwendet (localhost, 127.0.0.1, ::1); jeder andere Server braucht https oder Ihre ausdrückliche Erlaubnis für unverschlüsseltes http, das den Schlüssel unverschlüsselt sendet.</translation>
    </message>
    <message>
        <source>AI copilot</source>
        <translation>KI-Copilot</translation>
    </message>
    <message>
        <source>Base URL</source>
        <translation>Basis-URL</translation>
    </message>
    <message>
        <source>Model</source>
        <translation>Modell</translation>
    </message>
    <message>
        <source>Enable AI copilot</source>
        <translation>KI-Copilot einschalten</translation>
    </message>
    <message>
        <source>Off by default. Requires a base URL, model and API key.</source>
        <translation>Standardmäßig aus. Benötigt Basis-URL, Modell und API-Schlüssel.</translation>
    </message>
    <message>
        <source>Provider</source>
        <translation>Anbieter</translation>
    </message>
    <message>
        <source>Enter the base URL up to /v1 (e.g. %1). Don&apos;t add /chat/completions — we append it. Only /v1-style endpoints for now.</source>
        <translation>Geben Sie die Basis-URL bis einschließlich /v1 ein (z. B. %1). Fügen Sie /chat/completions nicht an – das geschieht automatisch. Vorerst nur Endpunkte im /v1-Stil.</translation>
    </message>
    <message>
        <source>Allow plain http to this server</source>
        <translation>Unverschlüsseltes http zu diesem Server erlauben</translation>
    </message>
    <message>
        <source>Warning: plain http sends your API key and the scan&apos;s names and sizes unencrypted, readable by anyone on the way. Use https unless you trust every network in between.</source>
        <translation>Warnung: Unverschlüsseltes http sendet Ihren API-Schlüssel sowie Namen und Größen des Scans unverschlüsselt – lesbar für jeden auf dem Weg. Verwenden Sie https, sofern Sie nicht jedem Netz dazwischen vertrauen.</translation>
    </message>
    <message>
        <source>Reasoning effort (thinking)</source>
        <translation>Denkaufwand (Reasoning)</translation>
    </message>
    <message>
        <source>Off = fast, direct answers · higher = more thorough, slower. Applied per model (OpenRouter); models that require reasoning still work.</source>
        <translation>Aus = schnelle, direkte Antworten · höher = gründlicher, langsamer. Gilt je Modell (OpenRouter); Modelle, die Reasoning voraussetzen, funktionieren weiterhin.</translation>
    </message>
    <message>
        <source>API key</source>
        <translation>API-Schlüssel</translation>
    </message>
    <message>
        <source>Remove stored key</source>
        <translation>Gespeicherten Schlüssel entfernen</translation>
    </message>
    <message>
        <source>Save settings</source>
        <translation>Einstellungen speichern</translation>
    </message>
    <message>
        <source>Test connection</source>
        <translation>Verbindung testen</translation>
    </message>
    <message>
        <source>Diagnostics</source>
        <translation>Diagnose</translation>
    </message>
    <message>
        <source>If something goes wrong, export a diagnostics bundle and attach it to an email. It contains only the app log plus your app version and OS — never your file names or contents — and nothing is sent anywhere.</source>
        <translation>Falls etwas schiefgeht, exportieren Sie ein Diagnosepaket und hängen Sie es an eine E-Mail an. Es enthält nur das App-Protokoll sowie App-Version und Betriebssystem – niemals Dateinamen oder -inhalte – und es wird nichts gesendet.</translation>
    </message>
    <message>
        <source>Export diagnostics</source>
        <translation>Diagnose exportieren</translation>
    </message>
    <message>
        <source>· stored in a 0600 file (no keychain available)</source>
        <translation>· in einer 0600-Datei gespeichert (kein Schlüsselbund verfügbar)</translation>
    </message>
    <message>
        <source>Stored — leave blank to keep, or type to replace</source>
        <translation>Gespeichert – leer lassen zum Behalten oder zum Ersetzen eingeben</translation>
    </message>
    <message>
        <source>Paste your API key</source>
        <translation>API-Schlüssel einfügen</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>Anzeigen</translation>
    </message>
    <message>
        <source>Hide</source>
        <translation>Verbergen</translation>
    </message>
    <message>
        <source>Saved</source>
        <translation>Gespeichert</translation>
    </message>
    <message>
        <source>Could not save settings: </source>
        <translation>Einstellungen konnten nicht gespeichert werden: </translation>
    </message>
    <message>
        <source>AI copilot settings saved.</source>
        <translation>Einstellungen des KI-Copiloten gespeichert.</translation>
    </message>
    <message>
        <source>Enter an API key first (or save one) before testing.</source>
        <translation>Geben Sie vor dem Test zuerst einen API-Schlüssel ein (oder speichern Sie einen).</translation>
    </message>
    <message>
        <source>Unexpected error contacting the AI provider.</source>
        <translation>Unerwarteter Fehler beim Kontakt mit dem KI-Anbieter.</translation>
    </message>
    <message>
        <source>Connection OK — the endpoint responded.</source>
        <translation>Verbindung OK – der Endpunkt hat geantwortet.</translation>
    </message>
    <message>
        <source>API key removed from secure storage.</source>
        <translation>API-Schlüssel aus dem sicheren Speicher entfernt.</translation>
    </message>
    <message>
        <source>Diagnostics saved and revealed:
</source>
        <translation>Diagnose gespeichert und angezeigt:
</translation>
    </message>
    <message>
        <source>Could not export diagnostics: </source>
        <translation>Diagnose konnte nicht exportiert werden: </translation>
    </message>
</context>
<context>
    <name>vantorra::SizeListModel</name>
    <message>
        <source>%1 files</source>
        <translation>%1 Dateien</translation>
    </message>
</context>
<context>
    <name>vantorra::SizeListView</name>
    <message>
        <source>Reveal in Finder</source>
        <translation>Im Finder zeigen</translation>
    </message>
    <message>
        <source>Show in File Manager</source>
        <translation>Im Dateimanager anzeigen</translation>
    </message>
    <message>
        <source>This folder is empty.</source>
        <translation>Dieser Ordner ist leer.</translation>
    </message>
    <message>
        <source>Select all in view</source>
        <translation>Alle sichtbaren auswählen</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <source>Reveal</source>
        <translation>Anzeigen</translation>
    </message>
    <message>
        <source>Move to Bin</source>
        <translation>In den Papierkorb</translation>
    </message>
    <message>
        <source>Quarantine</source>
        <translation>Quarantäne</translation>
    </message>
    <message>
        <source>Delete permanently</source>
        <translation>Endgültig löschen</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Exclude from scans</source>
        <translation>Von Scans ausschließen</translation>
    </message>
    <message>
        <source>Move to Quarantine</source>
        <translation>In die Quarantäne verschieben</translation>
    </message>
    <message>
        <source>Actions</source>
        <translation>Aktionen</translation>
    </message>
    <message>
        <source>%1 selected</source>
        <translation>%1 ausgewählt</translation>
    </message>
    <message>
        <source>Tick items to act on them</source>
        <translation>Einträge ankreuzen, um sie zu bearbeiten</translation>
    </message>
    <message>
        <source>%1 selected · %2</source>
        <translation>%1 ausgewählt · %2</translation>
    </message>
</context>
<context>
    <name>vantorra::SnackBar</name>
    <message>
        <source>Dismiss</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>vantorra::TreemapCanvas</name>
    <message>
        <source>Treemap</source>
        <translation>Treemap</translation>
    </message>
    <message>
        <source>%1 · %2 of folder</source>
        <translation>%1 · %2 des Ordners</translation>
    </message>
    <message>
        <source>%1 files</source>
        <translation>%1 Dateien</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1 folders inside not scanned</source>
        <translation>%1 Ordner darin nicht gescannt</translation>
    </message>
    <message>
        <source>%1 apparent</source>
        <translation>%1 scheinbar</translation>
    </message>
    <message>
        <source>≈ %1 on disk</source>
        <translation>≈ %1 auf dem Datenträger</translation>
    </message>
</context>
<context>
    <name>vantorra::VisualizePage</name>
    <message>
        <source>Scan a folder to explore it as a treemap or a descending size list, then select items to act on.</source>
        <translation>Scannen Sie einen Ordner, um ihn als Treemap oder absteigende Größenliste zu erkunden, und wählen Sie dann Einträge zum Bearbeiten aus.</translation>
    </message>
    <message>
        <source>Find things to clean</source>
        <translation>Bereinigbares finden</translation>
    </message>
    <message>
        <source>Scan the folder shown again (F5)</source>
        <translation>Den angezeigten Ordner erneut scannen (F5)</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Visualize</source>
        <translation>Visualisieren</translation>
    </message>
    <message>
        <source>This folder has no measurable contents.</source>
        <translation>Dieser Ordner hat keinen messbaren Inhalt.</translation>
    </message>
    <message>
        <source>%1 apparent · %2 files</source>
        <translation>%1 scheinbar · %2 Dateien</translation>
    </message>
    <message>
        <source>   ·   Disk: %1 used of %2 (%3 free)</source>
        <translation>   ·   Datenträger: %1 von %2 belegt (%3 frei)</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>Not scanned: %1</source>
        <translation>Nicht gescannt: %1</translation>
    </message>
    <message>
        <source>Imported from %1</source>
        <translation>Importiert aus %1</translation>
    </message>
    <message>
        <source>Drilled into %1</source>
        <translation>%1 geöffnet</translation>
    </message>
    <message>
        <source>Back to %1</source>
        <translation>Zurück zu %1</translation>
    </message>
    <message>
        <source>Click a row to expand · double-click a folder to drill in</source>
        <translation>Zeile anklicken zum Aufklappen · Ordner doppelklicken, um hineinzugehen</translation>
    </message>
    <message>
        <source>Visualize your disk</source>
        <translation>Ihren Speicher visualisieren</translation>
    </message>
    <message>
        <source>Empty folder</source>
        <translation>Leerer Ordner</translation>
    </message>
    <message>
        <source>Click a folder to drill in · hover for details</source>
        <translation>Ordner anklicken, um hineinzugehen · für Details darauf zeigen</translation>
    </message>
    <message>
        <source>On disk</source>
        <translation>Auf dem Datenträger</translation>
    </message>
    <message>
        <source>Size entries by the space they take on disk</source>
        <translation>Einträge nach dem Platz bemessen, den sie auf dem Datenträger belegen</translation>
    </message>
    <message>
        <source>%1 apparent · %2 on disk · %3 files</source>
        <translation>%1 scheinbar · %2 auf dem Datenträger · %3 Dateien</translation>
    </message>
</context>
<context>
    <name>vantorra::detail::ActionBar</name>
    <message>
        <source>Includes items to review</source>
        <translation>Enthält zu prüfende Einträge</translation>
    </message>
    <message>
        <source>Move to Bin</source>
        <translation>In den Papierkorb</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Preview → Quarantine</source>
        <translation>Vorschau → Quarantäne</translation>
    </message>
    <message>
        <source>%1 selected · %2</source>
        <translation>%1 ausgewählt · %2</translation>
    </message>
    <message>
        <source>%1 files</source>
        <translation>%1 Dateien</translation>
    </message>
    <message>
        <source>Tick items to build a plan</source>
        <translation>Einträge ankreuzen, um einen Plan zu erstellen</translation>
    </message>
</context>
<context>
    <name>vantorra::detail::AiSection</name>
    <message>
        <source>Dismiss</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Ask AI copilot</source>
        <translation>KI-Copilot fragen</translation>
    </message>
    <message>
        <source>Hide details</source>
        <translation>Details ausblenden</translation>
    </message>
    <message>
        <source>AI is thinking… %1s · metadata only, never file contents. This can take ~10-20s.</source>
        <translation>Die KI denkt nach … %1 s · nur Metadaten, niemals Dateiinhalte. Das kann etwa 10–20 s dauern.</translation>
    </message>
    <message>
        <source>Get an AI ranking, briefing and extra review-only suggestions — each re-checked by the Safety Engine.</source>
        <translation>Erhalten Sie eine KI-Rangfolge, eine Zusammenfassung und zusätzliche Vorschläge nur zur Prüfung – jeweils erneut von der Sicherheitsprüfung kontrolliert.</translation>
    </message>
    <message>
        <source>Refresh AI</source>
        <translation>KI aktualisieren</translation>
    </message>
    <message>
        <source>Show AI details</source>
        <translation>KI-Details anzeigen</translation>
    </message>
    <message>
        <source>%1 AI-suggested %2 added below, badged &quot;Suggested by AI · review&quot; — never pre-selected.</source>
        <translation>%1 von der KI vorgeschlagene %2 unten hinzugefügt, markiert mit „Von KI vorgeschlagen · prüfen“ – nie vorausgewählt.</translation>
    </message>
    <message>
        <source>item</source>
        <translation>Eintrag</translation>
    </message>
    <message>
        <source>items</source>
        <translation>Einträge</translation>
    </message>
    <message>
        <source>Blocked AI suggestions</source>
        <translation>Blockierte KI-Vorschläge</translation>
    </message>
    <message>
        <source>Suggested %1 — blocked: %2.</source>
        <translation>Vorgeschlagen: %1 – blockiert: %2.</translation>
    </message>
</context>
<context>
    <name>vantorra::detail::BatchCard</name>
    <message>
        <source>Cleanup · %1 at %2</source>
        <translation>Bereinigung · %1 um %2</translation>
    </message>
    <message>
        <source>%1 · %2 items · %3 files</source>
        <translation>%1 · %2 Elemente · %3 Dateien</translation>
    </message>
    <message>
        <source>Scope: </source>
        <translation>Bereich: </translation>
    </message>
    <message>
        <source>Items</source>
        <translation>Elemente</translation>
    </message>
    <message>
        <source>Restore all</source>
        <translation>Alle wiederherstellen</translation>
    </message>
    <message>
        <source>Delete permanently</source>
        <translation>Endgültig löschen</translation>
    </message>
</context>
<context>
    <name>vantorra::detail::Breadcrumb</name>
    <message>
        <source>Breadcrumb</source>
        <translation>Pfadleiste</translation>
    </message>
</context>
<context>
    <name>vantorra::detail::ConfirmDialog</name>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>vantorra::detail::DeletePermanentlyDialog</name>
    <message>
        <source>Delete permanently</source>
        <translation>Endgültig löschen</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>%1 item(s) · %2. This cannot be undone.</source>
        <translation>%1 Element(e) · %2. Dies kann nicht rückgängig gemacht werden.</translation>
    </message>
    <message>
        <source>%1 item(s) include files modified in the last 14 days.</source>
        <translation>%1 Element(e) enthalten Dateien, die in den letzten 14 Tagen geändert wurden.</translation>
    </message>
    <message>
        <source>Items to delete</source>
        <translation>Zu löschende Elemente</translation>
    </message>
    <message>
        <source>Type DELETE to confirm this large deletion</source>
        <translation>Geben Sie DELETE ein, um diese große Löschung zu bestätigen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>vantorra::detail::DetectPrompt</name>
    <message>
        <source>Find reclaimable clutter</source>
        <translation>Freigebbaren Ballast finden</translation>
    </message>
    <message>
        <source>Vantorra looks for app &amp; browser caches, package-manager caches, dev build artifacts, trash, temp files, old large downloads and duplicates — each checked against the safety engine before it is ever shown.</source>
        <translation>Vantorra sucht nach App- und Browser-Caches, Paketmanager-Caches, Build-Artefakten, Papierkorb, temporären Dateien, alten großen Downloads und Duplikaten – jeder Fund wird von der Sicherheitsprüfung kontrolliert, bevor er überhaupt angezeigt wird.</translation>
    </message>
    <message>
        <source>Detect duplicate files (content-hashed)</source>
        <translation>Doppelte Dateien finden (per Inhalts-Hash)</translation>
    </message>
    <message>
        <source>Include Python virtualenvs (.venv) as artifacts</source>
        <translation>Python-virtualenvs (.venv) als Artefakte einbeziehen</translation>
    </message>
    <message>
        <source>Detect clutter</source>
        <translation>Ballast suchen</translation>
    </message>
</context>
<context>
    <name>vantorra::detail::DetectingView</name>
    <message>
        <source>Running over the scanned index — your files are untouched.</source>
        <translation>Läuft über den gescannten Index – Ihre Dateien bleiben unberührt.</translation>
    </message>
    <message>
        <source>Checking for duplicate files…</source>
        <translation>Doppelte Dateien werden gesucht …</translation>
    </message>
    <message>
        <source>Detecting caches, artifacts and duplicates…</source>
        <translation>Caches, Artefakte und Duplikate werden gesucht …</translation>
    </message>
    <message>
        <source>%1 / %2 size groups</source>
        <translation>%1 / %2 Größengruppen</translation>
    </message>
</context>
<context>
    <name>vantorra::detail::ErrorView</name>
    <message>
        <source>Try again</source>
        <translation>Erneut versuchen</translation>
    </message>
    <message>
        <source>Scan could not complete</source>
        <translation>Der Scan konnte nicht abgeschlossen werden</translation>
    </message>
    <message>
        <source>Unknown error.</source>
        <translation>Unbekannter Fehler.</translation>
    </message>
</context>
<context>
    <name>vantorra::detail::FindingsView</name>
    <message>
        <source>Filter</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Zurücksetzen</translation>
    </message>
    <message>
        <source>Select all</source>
        <translation>Alle auswählen</translation>
    </message>
    <message>
        <source>Safe only</source>
        <translation>Nur sichere</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <source>No findings match the filter.</source>
        <translation>Keine Funde entsprechen dem Filter.</translation>
    </message>
    <message>
        <source>%1 findings</source>
        <translation>%1 Funde</translation>
    </message>
    <message>
        <source>%1 of %2 findings</source>
        <translation>%1 von %2 Funden</translation>
    </message>
</context>
<context>
    <name>vantorra::detail::IdleView</name>
    <message>
        <source>Choose a folder and press Scan in the bar above.</source>
        <translation>Wählen Sie einen Ordner und drücken Sie oben in der Leiste auf „Scannen“.</translation>
    </message>
    <message>
        <source>Current:</source>
        <translation>Aktuell:</translation>
    </message>
    <message>
        <source>Scan this folder</source>
        <translation>Diesen Ordner scannen</translation>
    </message>
    <message>
        <source>Symlinks are never followed and system paths are protected. Every removal is re-checked by the Safety Engine.</source>
        <translation>Symbolischen Verknüpfungen wird nie gefolgt, und Systempfade sind geschützt. Jedes Entfernen wird von der Sicherheitsprüfung erneut kontrolliert.</translation>
    </message>
</context>
<context>
    <name>vantorra::detail::ModeToggle</name>
    <message>
        <source>List</source>
        <translation>Liste</translation>
    </message>
    <message>
        <source>Treemap</source>
        <translation>Treemap</translation>
    </message>
</context>
<context>
    <name>vantorra::detail::PreviewDialog</name>
    <message>
        <source>Preview plan</source>
        <translation>Plan-Vorschau</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Items to quarantine</source>
        <translation>In Quarantäne zu verschiebende Elemente</translation>
    </message>
    <message>
        <source>Type RECLAIM to confirm this large plan</source>
        <translation>Geben Sie RECLAIM ein, um diesen großen Plan zu bestätigen</translation>
    </message>
    <message>
        <source>Approving moves these to ~/.vantorra/quarantine — reversible until emptied.</source>
        <translation>Bestätigen verschiebt diese nach ~/.vantorra/quarantine – umkehrbar, bis sie geleert wird.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>%1 items · %2 · %3 files</source>
        <translation>%1 Elemente · %2 · %3 Dateien</translation>
    </message>
    <message>
        <source>Contains 🟡 review-tier items you opted in</source>
        <translation>Enthält 🟡 zu prüfende Elemente, die Sie gewählt haben</translation>
    </message>
    <message>
        <source>Some items include files modified in the last 14 days</source>
        <translation>Einige Elemente enthalten Dateien, die in den letzten 14 Tagen geändert wurden</translation>
    </message>
    <message>
        <source>Large plan (&gt; 20 GB or &gt; 50k files) — typed confirmation required</source>
        <translation>Großer Plan (&gt; 20 GB oder &gt; 50.000 Dateien) – Bestätigung per Eingabe nötig</translation>
    </message>
    <message>
        <source>Items move to quarantine and can be restored until you empty it</source>
        <translation>Elemente kommen in die Quarantäne und lassen sich wiederherstellen, bis Sie sie leeren</translation>
    </message>
    <message>
        <source>Approve · %1</source>
        <translation>Bestätigen · %1</translation>
    </message>
    <message>
        <source>Quarantined %1 items — %2 reclaimed. Restore any time from History.</source>
        <translation>%1 Elemente in Quarantäne verschoben – %2 freigegeben. Jederzeit im Verlauf wiederherstellbar.</translation>
    </message>
    <message>
        <source>Quarantined %1 items (%2). %3 could not be moved.</source>
        <translation>%1 Elemente in Quarantäne verschoben (%2). %3 konnten nicht verschoben werden.</translation>
    </message>
    <message>
        <source>History</source>
        <translation>Verlauf</translation>
    </message>
</context>
<context>
    <name>vantorra::detail::Rail</name>
    <message>
        <source>Theme · %1</source>
        <translation>Design · %1</translation>
    </message>
</context>
<context>
    <name>vantorra::detail::RailFooter</name>
    <message>
        <source>Reclaim your disk.
Safely.</source>
        <translation>Speicher freigeben.
Sicher.</translation>
    </message>
</context>
<context>
    <name>vantorra::detail::ScanningView</name>
    <message>
        <source>Scanning…</source>
        <translation>Scan läuft …</translation>
    </message>
    <message>
        <source>files</source>
        <translation>Dateien</translation>
    </message>
    <message>
        <source>folders</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>measured</source>
        <translation>gemessen</translation>
    </message>
    <message>
        <source>throughput</source>
        <translation>Durchsatz</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>vantorra::detail::SizeListModel</name>
    <message>
        <source>%1 files</source>
        <translation>%1 Dateien</translation>
    </message>
    <message>
        <source>Select %1</source>
        <translation>%1 auswählen</translation>
    </message>
    <message>
        <source>%1 apparent</source>
        <translation>%1 scheinbar</translation>
    </message>
    <message>
        <source>≈ %1 on disk</source>
        <translation>≈ %1 auf dem Datenträger</translation>
    </message>
</context>
<context>
    <name>vantorra::detail::SizeTreeView</name>
    <message>
        <source>Entries</source>
        <translation>Einträge</translation>
    </message>
    <message>
        <source>Actions</source>
        <translation>Aktionen</translation>
    </message>
</context>
<context>
    <name>vantorra::detail::SummaryCard</name>
    <message>
        <source>Duplicate scan hit its budget — the largest duplicates are shown.</source>
        <translation>Die Duplikatsuche hat ihr Limit erreicht – die größten Duplikate werden angezeigt.</translation>
    </message>
    <message>
        <source>Hide summary</source>
        <translation>Übersicht ausblenden</translation>
    </message>
    <message>
        <source>Show summary</source>
        <translation>Übersicht anzeigen</translation>
    </message>
    <message>
        <source>Disk: %1 used of %2 (%3 free) · sizes are apparent</source>
        <translation>Datenträger: %1 von %2 belegt (%3 frei) · scheinbare Größen</translation>
    </message>
    <message>
        <source>≈ %1 on disk</source>
        <translation>≈ %1 auf dem Datenträger</translation>
    </message>
</context>
</TS>
