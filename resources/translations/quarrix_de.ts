<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>quarrix::BatchRun</name>
    <message>
        <source>%1 as %2</source>
        <translation>%1 als %2</translation>
    </message>
    <message>
        <source>Extracting: %1</source>
        <translation>Entpacke: %1</translation>
    </message>
    <message>
        <source> (failed: %1)</source>
        <translation> (fehlgeschlagen: %1)</translation>
    </message>
    <message>
        <source> (into %1/)</source>
        <translation> (nach %1/)</translation>
    </message>
    <message>
        <source> (%1 skipped: already there)</source>
        <translation> (%1 übersprungen: schon vorhanden)</translation>
    </message>
    <message>
        <source>%1: skipped, already there</source>
        <translation>%1: übersprungen, schon vorhanden</translation>
    </message>
    <message>
        <source> (names read as %1)</source>
        <translation> (Namen gelesen als %1)</translation>
    </message>
    <message>
        <source>Operation completed successfully. Total Zip Files Processed: %1</source>
        <translation>Vorgang erfolgreich abgeschlossen. Verarbeitete ZIP-Dateien insgesamt: %1</translation>
    </message>
    <message>
        <source>Operation completed with errors. Total Zip Files Processed: %1</source>
        <translation>Vorgang mit Fehlern abgeschlossen. Verarbeitete ZIP-Dateien insgesamt: %1</translation>
    </message>
    <message>
        <source>, failed: %1</source>
        <translation>, davon fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>The folder %1 cannot be read: %2</source>
        <translation>Der Ordner %1 kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source> (%1 renamed for this drive)</source>
        <translation> (%1 für dieses Laufwerk umbenannt)</translation>
    </message>
    <message>
        <source> (%1 renamed)</source>
        <translation> (%1 umbenannt)</translation>
    </message>
    <message>
        <source> (names adjusted for %1)</source>
        <translation> (Namen angepasst für %1)</translation>
    </message>
    <message>
        <source> (%1 replaced)</source>
        <translation> (%1 ersetzt)</translation>
    </message>
    <message>
        <source>%1: replaced the file there</source>
        <translation>%1: hat die vorhandene Datei ersetzt</translation>
    </message>
    <message>
        <source> (1 kept as %1)</source>
        <translation> (1 behalten als %1)</translation>
    </message>
    <message>
        <source> (%1 kept beside the files there)</source>
        <translation> (%1 neben den vorhandenen Dateien behalten)</translation>
    </message>
    <message>
        <source>%1: kept as %2</source>
        <translation>%1: behalten als %2</translation>
    </message>
    <message>
        <source> (1 macOS metadata file left out)</source>
        <translation> (1 macOS-Metadatei ausgelassen)</translation>
    </message>
    <message>
        <source> (%1 macOS metadata files left out)</source>
        <translation> (%1 macOS-Metadateien ausgelassen)</translation>
    </message>
    <message>
        <source>%1: left out, macOS metadata</source>
        <translation>%1: ausgelassen, macOS-Metadaten</translation>
    </message>
    <message>
        <source> (moved to the trash)</source>
        <translation> (in den Papierkorb verschoben)</translation>
    </message>
    <message>
        <source> (not moved to the trash: %1)</source>
        <translation> (nicht in den Papierkorb verschoben: %1)</translation>
    </message>
    <message>
        <source>%1: not unpacked, nested more than %2 levels</source>
        <translation>%1: nicht entpackt, mehr als %2 Ebenen tief verschachtelt</translation>
    </message>
    <message>
        <source>%1: not unpacked: %2</source>
        <translation>%1: nicht entpackt: %2</translation>
    </message>
    <message>
        <source> (1 inner archive unpacked)</source>
        <translation> (1 inneres Archiv entpackt)</translation>
    </message>
    <message>
        <source> (%1 inner archives unpacked)</source>
        <translation> (%1 innere Archive entpackt)</translation>
    </message>
    <message>
        <source> (%1 inner archives not unpacked)</source>
        <translation> (%1 innere Archive nicht entpackt)</translation>
    </message>
    <message>
        <source>and %1 more inner archives not unpacked</source>
        <translation>und %1 weitere innere Archive nicht entpackt</translation>
    </message>
    <message>
        <source> (stopped)</source>
        <translation> (abgebrochen)</translation>
    </message>
    <message>
        <source>Operation stopped. Total Zip Files Processed: %1</source>
        <translation>Vorgang abgebrochen. Verarbeitete ZIP-Dateien insgesamt: %1</translation>
    </message>
</context>
<context>
    <name>quarrix::DestPreference</name>
    <message>
        <source>The folder&apos;s name cannot be written in the file&apos;s encoding.</source>
        <translation>Der Name des Ordners lässt sich in der Kodierung der Datei nicht schreiben.</translation>
    </message>
    <message>
        <source>The folder %1 cannot be made.</source>
        <translation>Der Ordner %1 kann nicht angelegt werden.</translation>
    </message>
</context>
<context>
    <name>quarrix::EngineText</name>
    <message>
        <source>damaged archive</source>
        <translation>beschädigtes Archiv</translation>
    </message>
    <message>
        <source>not a ZIP archive</source>
        <translation>kein ZIP-Archiv</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>keine gewöhnliche Datei</translation>
    </message>
    <message>
        <source>unsupported compression method</source>
        <translation>nicht unterstütztes Kompressionsverfahren</translation>
    </message>
    <message>
        <source>unsafe path</source>
        <translation>unsicherer Pfad</translation>
    </message>
    <message>
        <source>CRC error</source>
        <translation>CRC-Fehler</translation>
    </message>
    <message>
        <source>cannot write</source>
        <translation>Schreiben nicht möglich</translation>
    </message>
    <message>
        <source>out of memory</source>
        <translation>Speicher erschöpft</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>abgebrochen</translation>
    </message>
    <message>
        <source>not enough space</source>
        <translation>nicht genug Platz</translation>
    </message>
    <message>
        <source>split archive</source>
        <translation>geteiltes Archiv</translation>
    </message>
    <message>
        <source>cannot read archive</source>
        <translation>Archiv nicht lesbar</translation>
    </message>
    <message>
        <source>its end records disagree</source>
        <translation>seine Endeinträge widersprechen sich</translation>
    </message>
    <message>
        <source>two ZIP64 end records</source>
        <translation>zwei ZIP64-Endeinträge</translation>
    </message>
    <message>
        <source>impossible ZIP64 size</source>
        <translation>unmögliche ZIP64-Größe</translation>
    </message>
    <message>
        <source>ZIP64 end record not found</source>
        <translation>ZIP64-Endeintrag nicht gefunden</translation>
    </message>
    <message>
        <source>ZIP64 field missing</source>
        <translation>ZIP64-Feld fehlt</translation>
    </message>
    <message>
        <source>central directory too large</source>
        <translation>zentrales Verzeichnis zu groß</translation>
    </message>
    <message>
        <source>central directory cut short</source>
        <translation>zentrales Verzeichnis abgeschnitten</translation>
    </message>
    <message>
        <source>central directory does not match its end record</source>
        <translation>zentrales Verzeichnis passt nicht zu seinem Endeintrag</translation>
    </message>
    <message>
        <source>end of central directory not found (truncated?)</source>
        <translation>Ende des zentralen Verzeichnisses nicht gefunden (abgeschnitten?)</translation>
    </message>
    <message>
        <source>no local header where the central directory says</source>
        <translation>kein lokaler Kopf, wo das zentrale Verzeichnis ihn angibt</translation>
    </message>
    <message>
        <source>overlapping entries (possible zip bomb)</source>
        <translation>überlappende Einträge (mögliche ZIP-Bombe)</translation>
    </message>
    <message>
        <source>entry without a name</source>
        <translation>Eintrag ohne Namen</translation>
    </message>
    <message>
        <source>the archive file was cut short while being read</source>
        <translation>die Archivdatei wurde beim Lesen gekürzt</translation>
    </message>
    <message>
        <source>entry data cut short</source>
        <translation>Daten des Eintrags abgeschnitten</translation>
    </message>
    <message>
        <source>size mismatch (more data than declared)</source>
        <translation>Größe stimmt nicht (mehr Daten als angegeben)</translation>
    </message>
    <message>
        <source>size mismatch (less data than declared)</source>
        <translation>Größe stimmt nicht (weniger Daten als angegeben)</translation>
    </message>
    <message>
        <source>encrypted</source>
        <translation>verschlüsselt</translation>
    </message>
    <message>
        <source>wrong password</source>
        <translation>falsches Passwort</translation>
    </message>
    <message>
        <source>wrong password (or damaged data)</source>
        <translation>falsches Passwort (oder beschädigte Daten)</translation>
    </message>
    <message>
        <source>no password given</source>
        <translation>kein Passwort angegeben</translation>
    </message>
    <message>
        <source>encrypted (password needed)</source>
        <translation>verschlüsselt (Passwort nötig)</translation>
    </message>
    <message>
        <source>encrypted with AES (password needed)</source>
        <translation>mit AES verschlüsselt (Passwort nötig)</translation>
    </message>
    <message>
        <source>encrypted with AES (unknown variant)</source>
        <translation>mit AES verschlüsselt (unbekannte Variante)</translation>
    </message>
    <message>
        <source>encrypted data cut short</source>
        <translation>verschlüsselte Daten abgeschnitten</translation>
    </message>
    <message>
        <source>encrypted central directory (not supported)</source>
        <translation>verschlüsseltes zentrales Verzeichnis (nicht unterstützt)</translation>
    </message>
    <message>
        <source>strong encryption (not supported)</source>
        <translation>starke Verschlüsselung (nicht unterstützt)</translation>
    </message>
    <message>
        <source>AES entry without its AES field</source>
        <translation>AES-Eintrag ohne sein AES-Feld</translation>
    </message>
    <message>
        <source>authentication code does not match (damaged data or wrong password)</source>
        <translation>Authentifizierungscode stimmt nicht (beschädigte Daten oder falsches Passwort)</translation>
    </message>
    <message>
        <source>name too long</source>
        <translation>Name zu lang</translation>
    </message>
    <message>
        <source>name is reserved for temporary files</source>
        <translation>Name ist für temporäre Dateien reserviert</translation>
    </message>
    <message>
        <source>name contains a NUL character</source>
        <translation>Name enthält ein NUL-Zeichen</translation>
    </message>
    <message>
        <source>absolute path</source>
        <translation>absoluter Pfad</translation>
    </message>
    <message>
        <source>drive prefix in path</source>
        <translation>Laufwerksangabe im Pfad</translation>
    </message>
    <message>
        <source>path leads outside the destination</source>
        <translation>Pfad führt aus dem Zielordner hinaus</translation>
    </message>
    <message>
        <source>path leads outside the destination (..)</source>
        <translation>Pfad führt aus dem Zielordner hinaus (..)</translation>
    </message>
    <message>
        <source>differs only in letter case from another entry</source>
        <translation>unterscheidet sich nur in Groß- und Kleinschreibung von einem anderen Eintrag</translation>
    </message>
    <message>
        <source>a symbolic link is in the way</source>
        <translation>ein symbolischer Link ist im Weg</translation>
    </message>
    <message>
        <source>a file exists where a folder should be</source>
        <translation>wo ein Ordner hingehört, ist eine Datei</translation>
    </message>
    <message>
        <source>a folder exists where a file should be</source>
        <translation>wo eine Datei hingehört, ist ein Ordner</translation>
    </message>
    <message>
        <source>a folder exists where a link should be</source>
        <translation>wo ein Link hingehört, ist ein Ordner</translation>
    </message>
    <message>
        <source>link target too long</source>
        <translation>Linkziel zu lang</translation>
    </message>
    <message>
        <source>link target is empty</source>
        <translation>Linkziel ist leer</translation>
    </message>
    <message>
        <source>link target contains a NUL character</source>
        <translation>Linkziel enthält ein NUL-Zeichen</translation>
    </message>
    <message>
        <source>link target is an absolute path</source>
        <translation>Linkziel ist ein absoluter Pfad</translation>
    </message>
    <message>
        <source>link target climbs back out of a folder</source>
        <translation>Linkziel steigt aus einem Ordner heraus</translation>
    </message>
    <message>
        <source>link target leads outside the destination</source>
        <translation>Linkziel führt aus dem Zielordner hinaus</translation>
    </message>
    <message>
        <source>unsupported compression method %1 (%2)</source>
        <translation>nicht unterstütztes Kompressionsverfahren %1 (%2)</translation>
    </message>
    <message>
        <source>unsupported compression method %1</source>
        <translation>nicht unterstütztes Kompressionsverfahren %1</translation>
    </message>
    <message>
        <source>invalid %1 data</source>
        <translation>ungültige %1-Daten</translation>
    </message>
    <message>
        <source>%1 data cut short</source>
        <translation>%1-Daten abgeschnitten</translation>
    </message>
    <message>
        <source>%1 data needs too much memory</source>
        <translation>%1-Daten brauchen zu viel Speicher</translation>
    </message>
    <message>
        <source>local header does not match the central directory (%1)</source>
        <translation>lokaler Kopf passt nicht zum zentralen Verzeichnis (%1)</translation>
    </message>
    <message>
        <source>the name &quot;%1&quot; names no file</source>
        <translation>der Name „%1“ bezeichnet keine Datei</translation>
    </message>
    <message>
        <source>%1 is missing</source>
        <translation>%1 fehlt</translation>
    </message>
    <message>
        <source>needs %1, %2 free</source>
        <translation>braucht %1, %2 frei</translation>
    </message>
    <message>
        <source>the destination folder %1 is gone</source>
        <translation>der Zielordner %1 ist verschwunden</translation>
    </message>
    <message>
        <source>cannot open the destination folder %1</source>
        <translation>Zielordner %1 kann nicht geöffnet werden</translation>
    </message>
    <message>
        <source>cannot write %1</source>
        <translation>%1 kann nicht geschrieben werden</translation>
    </message>
    <message>
        <source>cannot read %1</source>
        <translation>%1 kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>differs only in how its accents are encoded from another entry</source>
        <translation>unterscheidet sich von einem anderen Eintrag nur in der Kodierung der Akzente</translation>
    </message>
    <message>
        <source>has the name of another entry on this drive</source>
        <translation>hat auf diesem Laufwerk den Namen eines anderen Eintrags</translation>
    </message>
    <message>
        <source>name has characters this drive cannot hold</source>
        <translation>Name enthält Zeichen, die dieses Laufwerk nicht speichern kann</translation>
    </message>
    <message>
        <source>name ends in a dot or space, which this drive cannot hold</source>
        <translation>Name endet auf Punkt oder Leerzeichen, was dieses Laufwerk nicht speichern kann</translation>
    </message>
    <message>
        <source>name is a device name on Windows</source>
        <translation>Name ist unter Windows ein Gerätename</translation>
    </message>
    <message>
        <source>name too long for this drive</source>
        <translation>Name zu lang für dieses Laufwerk</translation>
    </message>
    <message>
        <source>drive prefix removed</source>
        <translation>Laufwerksangabe entfernt</translation>
    </message>
    <message>
        <source>the destination cannot hold links</source>
        <translation>das Ziel kann keine symbolischen Links speichern</translation>
    </message>
    <message>
        <source>permissions not kept</source>
        <translation>Berechtigungen nicht übernommen</translation>
    </message>
    <message>
        <source>times not kept</source>
        <translation>Zeiten nicht übernommen</translation>
    </message>
    <message>
        <source>the destination does not store them</source>
        <translation>das Ziel speichert sie nicht</translation>
    </message>
    <message>
        <source>a Windows drive</source>
        <translation>ein Windows-Laufwerk</translation>
    </message>
    <message>
        <source>cannot make the trash folder %1</source>
        <translation>der Papierkorb-Ordner %1 kann nicht angelegt werden</translation>
    </message>
    <message>
        <source>the trash folder %1 belongs to another user</source>
        <translation>der Papierkorb-Ordner %1 gehört einem anderen Benutzer</translation>
    </message>
    <message>
        <source>cannot move %1</source>
        <translation>%1 kann nicht verschoben werden</translation>
    </message>
    <message>
        <source>its parts stay as files</source>
        <translation>seine Teile bleiben als Dateien</translation>
    </message>
    <message>
        <source>archives inside archives would unpack to more than %1 (possible zip bomb)</source>
        <translation>Archive in Archiven würden mehr als %1 entpacken (mögliche ZIP-Bombe)</translation>
    </message>
    <message>
        <source>cut short</source>
        <translation>unvollständig</translation>
    </message>
    <message>
        <source>segment %1 is missing; %2 of at least %3 entries saved</source>
        <translation>Segment %1 fehlt; %2 von mindestens %3 Einträgen gesichert</translation>
    </message>
    <message>
        <source>%1 of at least %2 entries saved</source>
        <translation>%1 von mindestens %2 Einträgen gesichert</translation>
    </message>
</context>
<context>
    <name>quarrix::FrmNfo</name>
    <message>
        <source>Presidents</source>
        <translation>Präsidenten</translation>
    </message>
    <message>
        <source>Seniors</source>
        <translation>Senioren</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Schließen</translation>
    </message>
    <message>
        <source>Vice Presidents</source>
        <translation>Vizepräsidenten</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
</context>
<context>
    <name>quarrix::FrmPref</name>
    <message>
        <source>Set Preferences</source>
        <translation>Einstellungen festlegen</translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>&amp;Done</source>
        <translation>&amp;Fertig</translation>
    </message>
    <message>
        <source>Turbo Mode</source>
        <translation>Turbomodus</translation>
    </message>
    <message>
        <source>Specify the Default &quot;Unzip To&quot; Directory</source>
        <translation>Standard-Zielordner festlegen</translation>
    </message>
    <message>
        <source>Select this box to specify the default directory for ripping zips to.</source>
        <translation>Dieses Kästchen wählen, um den Ordner festzulegen, in den ZIP-Archive standardmäßig entpackt werden.</translation>
    </message>
    <message>
        <source>&amp;Set Path</source>
        <translation>Pfad &amp;setzen</translation>
    </message>
    <message>
        <source>The default folder could not be stored in %1.
%2

The default stored before, if any, is kept.</source>
        <translation>Der Standardordner konnte nicht in %1 gespeichert werden.
%2

Der zuvor gespeicherte Standardordner, falls vorhanden, bleibt erhalten.</translation>
    </message>
    <message>
        <source>The drive %1 cannot be read. The folder list stays where it was.</source>
        <translation>Das Laufwerk %1 kann nicht gelesen werden. Die Ordnerliste bleibt, wo sie war.</translation>
    </message>
</context>
<context>
    <name>quarrix::FrmSource</name>
    <message>
        <source>Unzipping:</source>
        <translation>Entpacke:</translation>
    </message>
    <message>
        <source>Select the Directory to Unzip:</source>
        <translation>Quellordner wählen:</translation>
    </message>
    <message>
        <source>Unzip to Which Folder?</source>
        <translation>In welchen Ordner entpacken?</translation>
    </message>
    <message>
        <source>  Coded by %1</source>
        <translation>  Code von %1</translation>
    </message>
    <message>
        <source>E&amp;xtract</source>
        <translation>&amp;Entpacken</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;NFO</source>
        <translation>&amp;NFO</translation>
    </message>
    <message>
        <source>New &amp;Dir</source>
        <translation>Neuer O&amp;rdner</translation>
    </message>
    <message>
        <source>Make a new directory</source>
        <translation>Einen neuen Ordner anlegen</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>Current File:</source>
        <translation>Aktuelle Datei:</translation>
    </message>
    <message>
        <source>&amp;Launch Explorer</source>
        <translation>Datei&amp;manager</translation>
    </message>
    <message>
        <source>End the program and launch the file manager.</source>
        <translation>Das Programm beenden und den Dateimanager starten.</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Preferences</source>
        <translation>&amp;Einstellungen</translation>
    </message>
    <message>
        <source>Each Archive in Its Own &amp;Folder</source>
        <translation>Jedes Archiv in einen eigenen &amp;Ordner</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>Help Contents</source>
        <translation>Hilfe-Inhalt</translation>
    </message>
    <message>
        <source>About Quarrix</source>
        <translation>Über Quarrix</translation>
    </message>
    <message>
        <source>A folder or file named &quot;%1&quot; exists already.</source>
        <translation>Ein Ordner oder eine Datei namens „%1“ ist schon vorhanden.</translation>
    </message>
    <message>
        <source>The name &quot;%1&quot; names a folder below one that does not exist.</source>
        <translation>Der Name „%1“ bezeichnet einen Ordner unterhalb eines Ordners, den es nicht gibt.</translation>
    </message>
    <message>
        <source>The name &quot;%1&quot; is too long for the file system.</source>
        <translation>Der Name „%1“ ist für das Dateisystem zu lang.</translation>
    </message>
    <message>
        <source>The destination folder does not allow new folders.</source>
        <translation>Im Zielordner dürfen keine neuen Ordner angelegt werden.</translation>
    </message>
    <message>
        <source>The file system refuses the name &quot;%1&quot;: %2.</source>
        <translation>Das Dateisystem lehnt den Namen „%1“ ab: %2.</translation>
    </message>
    <message>
        <source>Enter the name of the new directory:</source>
        <translation>Namen des neuen Ordners eingeben:</translation>
    </message>
    <message>
        <source>Make a New Directory</source>
        <translation>Neuen Ordner anlegen</translation>
    </message>
    <message>
        <source>The new folder could not be made.
%1</source>
        <translation>Der neue Ordner konnte nicht angelegt werden.
%1</translation>
    </message>
    <message>
        <source>The drive %1 cannot be read. The folder list stays where it was.</source>
        <translation>Das Laufwerk %1 kann nicht gelesen werden. Die Ordnerliste bleibt, wo sie war.</translation>
    </message>
    <message>
        <source>The destination folder %1 cannot be opened: it no longer exists or its drive is not ready.
Please pick another folder.</source>
        <translation>Der Zielordner %1 kann nicht geöffnet werden: Es gibt ihn nicht mehr, oder sein Laufwerk ist nicht bereit.
Bitte einen anderen Ordner wählen.</translation>
    </message>
    <message>
        <source>Current File: %1</source>
        <translation>Aktuelle Datei: %1</translation>
    </message>
    <message>
        <source>Complete</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>End the program and launch %1.</source>
        <translation>Das Programm beenden und %1 starten.</translation>
    </message>
    <message>
        <source>The file manager %1 could not be started.</source>
        <translation>Der Dateimanager %1 konnte nicht gestartet werden.</translation>
    </message>
    <message>
        <source>No file manager was found on this system.</source>
        <translation>Auf diesem System wurde kein Dateimanager gefunden.</translation>
    </message>
    <message>
        <source>&amp;Keep macOS Metadata Files</source>
        <translation>macOS-Metadateien be&amp;halten</translation>
    </message>
    <message>
        <source>Move Unpacked Archives to the &amp;Trash</source>
        <translation>Entpackte Archive in den &amp;Papierkorb verschieben</translation>
    </message>
    <message>
        <source>&amp;Unpack Archives Inside Archives</source>
        <translation>&amp;Archive in Archiven entpacken</translation>
    </message>
</context>
<context>
    <name>quarrix::HelpCommand</name>
    <message>
        <source>Bad file name or number</source>
        <translation>Dateiname oder -nummer falsch</translation>
    </message>
</context>
<context>
    <name>quarrix::HelpViewer</name>
    <message>
        <source>Quarrix Help</source>
        <translation>Quarrix-Hilfe</translation>
    </message>
    <message>
        <source>&lt;h2&gt;The help file cannot be opened&lt;/h2&gt;&lt;p&gt;Quarrix looked for its help in:&lt;/p&gt;&lt;p&gt;&lt;code&gt;%1&lt;/code&gt;&lt;/p&gt;&lt;p&gt;The system says: %2.&lt;/p&gt;&lt;p&gt;Reinstalling Quarrix puts the file back beside the program.&lt;/p&gt;</source>
        <translation>&lt;h2&gt;Die Hilfedatei kann nicht geöffnet werden&lt;/h2&gt;&lt;p&gt;Quarrix hat seine Hilfe hier gesucht:&lt;/p&gt;&lt;p&gt;&lt;code&gt;%1&lt;/code&gt;&lt;/p&gt;&lt;p&gt;Das System meldet: %2.&lt;/p&gt;&lt;p&gt;Wird Quarrix neu installiert, liegt die Datei wieder beim Programm.&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>quarrix::LogList</name>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Kopieren</translation>
    </message>
    <message>
        <source>Copy &amp;All</source>
        <translation>&amp;Alle kopieren</translation>
    </message>
</context>
<context>
    <name>quarrix::PasswordDialog</name>
    <message>
        <source>Password for %1:</source>
        <translation>Passwort für %1:</translation>
    </message>
    <message>
        <source>Use this password for the other archives of this run</source>
        <translation>Dieses Passwort für die übrigen Archive dieses Laufs verwenden</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Wrong password (1 try left)</source>
        <translation>Falsches Passwort (noch 1 Versuch)</translation>
    </message>
    <message>
        <source>Wrong password (%1 tries left)</source>
        <translation>Falsches Passwort (noch %1 Versuche)</translation>
    </message>
    <message>
        <source>Show password</source>
        <translation>Passwort anzeigen</translation>
    </message>
</context>
<context>
    <name>quarrix::QtDialogs</name>
    <message>
        <source>%1: %2, modified %3</source>
        <translation>%1: %2, geändert %3</translation>
    </message>
    <message>
        <source>File Exists</source>
        <translation>Datei vorhanden</translation>
    </message>
    <message>
        <source>%1 already exists in %2.</source>
        <translation>%1 ist in %2 schon vorhanden.</translation>
    </message>
    <message>
        <source>Existing file</source>
        <translation>Vorhandene Datei</translation>
    </message>
    <message>
        <source>New file</source>
        <translation>Neue Datei</translation>
    </message>
    <message>
        <source>&amp;Replace</source>
        <translation>&amp;Ersetzen</translation>
    </message>
    <message>
        <source>Replace &amp;All</source>
        <translation>&amp;Alle ersetzen</translation>
    </message>
    <message>
        <source>&amp;Skip</source>
        <translation>Über&amp;springen</translation>
    </message>
    <message>
        <source>S&amp;kip All</source>
        <translation>Alle übers&amp;pringen</translation>
    </message>
    <message>
        <source>Keep &amp;Both</source>
        <translation>&amp;Beide behalten</translation>
    </message>
    <message>
        <source>S&amp;top</source>
        <translation>S&amp;topp</translation>
    </message>
    <message>
        <source>End the run here: no further file or archive is unpacked, no file is left half-written, and the window stays open with the run&apos;s log.</source>
        <translation>Den Lauf hier beenden: keine weitere Datei und kein weiteres Archiv wird entpackt, keine Datei bleibt halb geschrieben, und das Fenster bleibt mit der Liste des Laufs offen.</translation>
    </message>
</context>
</TS>
