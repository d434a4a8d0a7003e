<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Dialogs</name>
    <message>
        <source>quaverly: unknown argument %1</source>
        <translation>quaverly: unbekanntes Argument %1</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Usage: quaverly [PROGRAM-PATH]
       quaverly --help | --version

Shows a small search window: type an artist or a song and the songs found fill a
list; open one to find its music video. PROGRAM-PATH is the program file that
the autostart entry starts (by default the running program&apos;s own file).

  --help     print this text and end
  --version  print the version and end
</source>
        <translation>Aufruf: quaverly [PROGRAMMPFAD]
        quaverly --help | --version

Zeigt ein kleines Suchfenster: Geben Sie einen Interpreten oder einen Song ein, und
die gefundenen Songs füllen eine Liste; öffnen Sie einen, um sein Musikvideo zu
finden. PROGRAMMPFAD ist die Programmdatei, die der Autostart-Eintrag startet
(sonst die Datei des laufenden Programms).

  --help     diesen Text ausgeben und beenden
  --version  die Version ausgeben und beenden
</translation>
    </message>
    <message>
        <source>&lt;p&gt;&lt;b&gt;Finding a song&lt;/b&gt;&lt;br&gt;Type an artist or a song into the search box: the songs found fill the list above it as you type. &lt;b&gt;Enter&lt;/b&gt; searches at once (also again, after Last.fm could not be reached).&lt;/p&gt;&lt;p&gt;&lt;b&gt;The list&lt;/b&gt;&lt;br&gt;&lt;b&gt;Down&lt;/b&gt; or &lt;b&gt;Page Down&lt;/b&gt; goes from the box into the list; &lt;b&gt;Up&lt;/b&gt;, &lt;b&gt;Down&lt;/b&gt;, &lt;b&gt;Page Up&lt;/b&gt; and &lt;b&gt;Page Down&lt;/b&gt; move in it; &lt;b&gt;Enter&lt;/b&gt; opens the song. &lt;b&gt;Escape&lt;/b&gt; goes back to the box; &lt;b&gt;Escape&lt;/b&gt; in the box empties it (&lt;b&gt;Ctrl+Z&lt;/b&gt; brings the text back).&lt;/p&gt;&lt;p&gt;&lt;b&gt;A song&apos;s page&lt;/b&gt;&lt;br&gt;&lt;b&gt;Tab&lt;/b&gt; and &lt;b&gt;Shift+Tab&lt;/b&gt; move between its buttons and links (a ring shows where you are); &lt;b&gt;Enter&lt;/b&gt; presses the one with the ring; &lt;b&gt;Escape&lt;/b&gt; goes back to the list. &lt;b&gt;Stop&lt;/b&gt; ends the search and shows what was found.&lt;/p&gt;&lt;p&gt;&lt;b&gt;The menu&lt;/b&gt;&lt;br&gt;&lt;b&gt;F10&lt;/b&gt;, &lt;b&gt;Shift+F10&lt;/b&gt;, the &lt;b&gt;Menu&lt;/b&gt; key or &lt;b&gt;Alt+M&lt;/b&gt; opens it; the arrows choose, &lt;b&gt;Enter&lt;/b&gt; runs the entry, &lt;b&gt;Escape&lt;/b&gt; closes it.&lt;/p&gt;</source>
        <translation>&lt;p&gt;&lt;b&gt;Einen Song finden&lt;/b&gt;&lt;br&gt;Geben Sie einen Interpreten oder einen Song in das Suchfeld ein: Die gefundenen Songs füllen beim Tippen die Liste darüber. &lt;b&gt;Eingabe&lt;/b&gt; sucht sofort (auch erneut, wenn Last.fm nicht erreichbar war).&lt;/p&gt;&lt;p&gt;&lt;b&gt;Die Liste&lt;/b&gt;&lt;br&gt;&lt;b&gt;Pfeil nach unten&lt;/b&gt; oder &lt;b&gt;Bild ab&lt;/b&gt; wechselt vom Suchfeld in die Liste; &lt;b&gt;Pfeil nach oben&lt;/b&gt;, &lt;b&gt;Pfeil nach unten&lt;/b&gt;, &lt;b&gt;Bild auf&lt;/b&gt; und &lt;b&gt;Bild ab&lt;/b&gt; bewegen sich darin; &lt;b&gt;Eingabe&lt;/b&gt; öffnet den Song. &lt;b&gt;Escape&lt;/b&gt; führt zurück ins Suchfeld; &lt;b&gt;Escape&lt;/b&gt; im Suchfeld leert es (&lt;b&gt;Strg+Z&lt;/b&gt; holt den Text zurück).&lt;/p&gt;&lt;p&gt;&lt;b&gt;Die Seite eines Songs&lt;/b&gt;&lt;br&gt;&lt;b&gt;Tab&lt;/b&gt; und &lt;b&gt;Umschalt+Tab&lt;/b&gt; wechseln zwischen ihren Knöpfen und Links (ein Ring zeigt, wo Sie sind); &lt;b&gt;Eingabe&lt;/b&gt; drückt den mit dem Ring; &lt;b&gt;Escape&lt;/b&gt; führt zurück zur Liste. &lt;b&gt;Anhalten&lt;/b&gt; beendet die Suche und zeigt, was gefunden wurde.&lt;/p&gt;&lt;p&gt;&lt;b&gt;Das Menü&lt;/b&gt;&lt;br&gt;&lt;b&gt;F10&lt;/b&gt;, &lt;b&gt;Umschalt+F10&lt;/b&gt;, die &lt;b&gt;Menütaste&lt;/b&gt; oder &lt;b&gt;Alt+M&lt;/b&gt; öffnen es; die Pfeiltasten wählen, &lt;b&gt;Eingabe&lt;/b&gt; führt den Eintrag aus, &lt;b&gt;Escape&lt;/b&gt; schließt es.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Quaverly Help</source>
        <translation>Quaverly-Hilfe</translation>
    </message>
    <message>
        <source>&lt;p&gt;&lt;b&gt;Quaverly %1&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Finds the music video of a song on several video sites at once.&lt;/p&gt;&lt;p&gt;Licence: all rights reserved by the Quaverly developers; no licence has been chosen yet.&lt;/p&gt;&lt;p&gt;Website: %2&lt;/p&gt;</source>
        <translation>&lt;p&gt;&lt;b&gt;Quaverly %1&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Findet das Musikvideo eines Songs auf mehreren Videoseiten zugleich.&lt;/p&gt;&lt;p&gt;Lizenz: alle Rechte bei den Quaverly-Entwicklern; eine Lizenz ist noch nicht gewählt.&lt;/p&gt;&lt;p&gt;Website: %2&lt;/p&gt;</translation>
    </message>
    <message>
        <source>About Quaverly</source>
        <translation>Über Quaverly</translation>
    </message>
    <message>
        <source>
The song pages come from a page server of its own on 127.0.0.1, port %1 (or a
free one when that is taken), which answers this user&apos;s own programs alone: at
most %2 connections, %3 MB a request or message, %4 MB held by all of them
together, %5 s for a request or message to arrive, and %6 s for a connection
on which nothing arrives.
</source>
        <translation>
Die Song-Seiten kommen von einem eigenen Seitenserver auf 127.0.0.1, Port %1 (oder
einem freien, wenn dieser belegt ist), der nur den eigenen Programmen dieses
Benutzers antwortet: höchstens %2 Verbindungen, %3 MB je Anfrage oder Nachricht,
%4 MB für alle zusammen, %5 s, bis eine Anfrage oder Nachricht angekommen ist, und
%6 s für eine Verbindung, auf der nichts ankommt.
</translation>
    </message>
</context>
<context>
    <name>List</name>
    <message>
        <source>No songs found</source>
        <translation>Keine Songs gefunden</translation>
    </message>
    <message>
        <source>Last.fm cannot be reached — retrying when you type again</source>
        <translation>Last.fm ist nicht erreichbar — neuer Versuch, sobald Sie weitertippen</translation>
    </message>
    <message>
        <source>Songs cannot be shown: %1</source>
        <translation>Songs können nicht gezeigt werden: %1</translation>
    </message>
</context>
<context>
    <name>Menu</name>
    <message>
        <source>Visit the Quaverly Website</source>
        <translation>Quaverly-Website besuchen</translation>
    </message>
    <message>
        <source>Show Top Tracks</source>
        <translation>Top-Titel anzeigen</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Start when I log in to the desktop</source>
        <translation>Beim Anmelden am Desktop starten</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>About Quaverly</source>
        <translation>Über Quaverly</translation>
    </message>
    <message>
        <source>Hide</source>
        <translation>Ausblenden</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
</context>
<context>
    <name>Page</name>
    <message>
        <source>The web browser could not be started: %1</source>
        <translation>Der Webbrowser konnte nicht gestartet werden: %1</translation>
    </message>
    <message>
        <source>What the video finder is doing</source>
        <translation>Was die Videosuche gerade tut</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Zurück</translation>
    </message>
    <message>
        <source>Back to the song list</source>
        <translation>Zurück zur Songliste</translation>
    </message>
    <message>
        <source>This song on the Quaverly website</source>
        <translation>Dieser Song auf der Quaverly-Website</translation>
    </message>
    <message>
        <source>More about this song:</source>
        <translation>Mehr zu diesem Song:</translation>
    </message>
    <message>
        <source>Opens the Quaverly website in your web browser</source>
        <translation>Öffnet die Quaverly-Website in Ihrem Webbrowser</translation>
    </message>
    <message>
        <source>Top-Result:</source>
        <translation>Top-Ergebnis:</translation>
    </message>
    <message>
        <source>Play Video</source>
        <translation>Video abspielen</translation>
    </message>
    <message>
        <source>Buy Song</source>
        <translation>Song kaufen</translation>
    </message>
    <message>
        <source>Search the song in the store</source>
        <translation>Den Song im Shop suchen</translation>
    </message>
    <message>
        <source>Loading</source>
        <translation>Wird geladen</translation>
    </message>
    <message>
        <source>Looking for videos…</source>
        <translation>Suche nach Videos…</translation>
    </message>
    <message>
        <source>Looking for more versions…</source>
        <translation>Suche nach weiteren Versionen…</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Anhalten</translation>
    </message>
    <message>
        <source>Stop looking and show what was found so far</source>
        <translation>Suche beenden und zeigen, was bisher gefunden wurde</translation>
    </message>
    <message>
        <source>Versions</source>
        <translation>Versionen</translation>
    </message>
    <message>
        <source>Top result</source>
        <translation>Top-Ergebnis</translation>
    </message>
    <message>
        <source>audio only</source>
        <translation>nur Audio</translation>
    </message>
    <message>
        <source>No video found for this song</source>
        <translation>Kein Video zu diesem Song gefunden</translation>
    </message>
    <message>
        <source>None of the video sites has one that plays as this song.</source>
        <translation>Keine der Videoseiten hat eines, das sich als dieser Song abspielen lässt.</translation>
    </message>
    <message>
        <source>The search was stopped before a video was found.</source>
        <translation>Die Suche wurde angehalten, bevor ein Video gefunden war.</translation>
    </message>
    <message>
        <source>The video finder could not be started: %1</source>
        <translation>Die Videosuche konnte nicht gestartet werden: %1</translation>
    </message>
    <message>
        <source>Quaverly links its programs into its data folder at every start: starting Quaverly again may mend this.</source>
        <translation>Quaverly verknüpft seine Programme bei jedem Start neu mit seinem Datenordner: Ein Neustart von Quaverly kann das beheben.</translation>
    </message>
    <message>
        <source>Starting the video finder…</source>
        <translation>Die Videosuche startet…</translation>
    </message>
    <message>
        <source>%1 of %2 sites searched</source>
        <translation>%1 von %2 Seiten durchsucht</translation>
    </message>
    <message>
        <source>%n candidate checked</source>
        <translation>%n Kandidat geprüft</translation>
    </message>
    <message>
        <source>%n candidates checked</source>
        <translation>%n Kandidaten geprüft</translation>
    </message>
</context>
<context>
    <name>Search</name>
    <message>
        <source>Artist or song</source>
        <translation>Interpret oder Song</translation>
    </message>
    <message>
        <source>Top Tracks</source>
        <translation>Top-Titel</translation>
    </message>
</context>
<context>
    <name>Windows</name>
    <message>
        <source>Quaverly menu</source>
        <translation>Quaverly-Menü</translation>
    </message>
    <message>
        <source>Copy video address</source>
        <translation>Videoadresse kopieren</translation>
    </message>
    <message>
        <source>Open video in web browser</source>
        <translation>Video im Webbrowser öffnen</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>no program to open web addresses (xdg-open) was found</source>
        <translation>es wurde kein Programm zum Öffnen von Webadressen (xdg-open) gefunden</translation>
    </message>
    <message>
        <source>no web browser was found</source>
        <translation>es wurde kein Webbrowser gefunden</translation>
    </message>
    <message>
        <source>it ended with code %1</source>
        <translation>er endete mit Code %1</translation>
    </message>
    <message>
        <source>Quaverly - Search</source>
        <translation>Quaverly - Suche</translation>
    </message>
    <message>
        <source>Search for an artist or a song</source>
        <translation>Nach einem Interpreten oder Song suchen</translation>
    </message>
    <message>
        <source>The songs found fill the list as you type. Down goes into the list, Enter searches now.</source>
        <translation>Die gefundenen Songs füllen beim Tippen die Liste. Pfeil nach unten wechselt in die Liste, Eingabe sucht sofort.</translation>
    </message>
    <message>
        <source>Menu</source>
        <translation>Menü</translation>
    </message>
    <message>
        <source>Menu (F10)</source>
        <translation>Menü (F10)</translation>
    </message>
    <message>
        <source>Quaverly - Songs</source>
        <translation>Quaverly - Songs</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Titel</translation>
    </message>
    <message>
        <source>Songs</source>
        <translation>Songs</translation>
    </message>
    <message>
        <source>Song page</source>
        <translation>Songseite</translation>
    </message>
    <message>
        <source>Searching</source>
        <translation>Suche läuft</translation>
    </message>
</context>
</TS>
