<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>CoreApp</name>
    <message>
        <source>00000</source>
        <translation>Dokumentbetrachter</translation>
    </message>
    <message>
        <source>00003</source>
        <translation>Das Dokument konnte nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>00004</source>
        <translation>Das Laden wurde abgebrochen.</translation>
    </message>
    <message>
        <source>00005</source>
        <translation>Das Dokument ist beschädigt oder nicht lesbar.</translation>
    </message>
    <message>
        <source>00006</source>
        <translation>Diese Art von Dokument kann nicht geöffnet werden, oder die Datei ist leer.</translation>
    </message>
    <message>
        <source>00007</source>
        <translation>Dieses Dokument kann nicht angezeigt werden.</translation>
    </message>
    <message>
        <source>00012</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>00017</source>
        <translation>Unbekanntes Datum</translation>
    </message>
    <message>
        <source>00018</source>
        <translation>Unbekannte Meldung</translation>
    </message>
    <message>
        <source>00019</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>00020</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>00021</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>00022</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>00024</source>
        <translation>Das Lesezeichen konnte nicht angelegt werden: </translation>
    </message>
    <message>
        <source>00027</source>
        <translation>Der Speicher reicht nicht. Dokument schließen und erneut versuchen?</translation>
    </message>
    <message>
        <source>00057</source>
        <translation>Seite öffnen</translation>
    </message>
    <message>
        <source>00058</source>
        <translation>Das aktuelle Dokument verlassen?</translation>
    </message>
    <message>
        <source>00069</source>
        <translation>Seite </translation>
    </message>
    <message>
        <source>00044</source>
        <translation>Tasten blättern und zoomen</translation>
    </message>
    <message>
        <source>00047</source>
        <translation>Tasten verschieben die Seite</translation>
    </message>
    <message>
        <source>00119</source>
        <translation>Tasten springen zu Links</translation>
    </message>
    <message>
        <source>00034</source>
        <translation>Erste Seite</translation>
    </message>
    <message>
        <source>00035</source>
        <translation>Letzte Seite</translation>
    </message>
    <message>
        <source>00036</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>00067</source>
        <translation>Die Lesezeichenliste ist voll.</translation>
    </message>
    <message>
        <source>00075</source>
        <translation>Diese Adresse darf nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>00082</source>
        <translation>Fehler </translation>
    </message>
    <message>
        <source>00098</source>
        <translation>Die Datei wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>00016</source>
        <translation>Die Startseite ist keine gültige Adresse; die aktuelle Seite wurde übernommen.</translation>
    </message>
    <message>
        <source>00023</source>
        <translation>Es ist kein Dokument geöffnet.</translation>
    </message>
    <message>
        <source>00043</source>
        <translation>Nach oben</translation>
    </message>
    <message>
        <source>00045</source>
        <translation>Zurück</translation>
    </message>
    <message>
        <source>00046</source>
        <translation>Vorwärts</translation>
    </message>
    <message>
        <source>00149</source>
        <translation>Die Datei konnte nicht angelegt werden.</translation>
    </message>
    <message>
        <source>00150</source>
        <translation>Das Linkziel konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>00151</source>
        <translation>Die Datei konnte nicht geschrieben werden.</translation>
    </message>
    <message>
        <source>00152</source>
        <translation>Es ist nicht genug freier Speicher vorhanden.</translation>
    </message>
    <message>
        <source>00153</source>
        <translation>Das Linkziel wurde gespeichert.</translation>
    </message>
    <message>
        <source>00156</source>
        <translation>Das Speichern wurde abgebrochen.</translation>
    </message>
    <message>
        <source>00157</source>
        <translation>Das Ziel des Links speichern?</translation>
    </message>
    <message>
        <source>00158</source>
        <translation>Das Ziel des Links wurde nicht gespeichert.</translation>
    </message>
    <message>
        <source>00083</source>
        <translation>Verlauf</translation>
    </message>
    <message>
        <source>00070</source>
        <translation>&lt;p&gt;&lt;b&gt;</translation>
    </message>
    <message>
        <source>00071</source>
        <translation>&lt;/b&gt;&lt;/p&gt;&lt;p&gt;</translation>
    </message>
    <message>
        <source>00072</source>
        <translation>&lt;/p&gt;&lt;p&gt;Version </translation>
    </message>
    <message>
        <source>00073</source>
        <translation>&lt;/p&gt;</translation>
    </message>
    <message>
        <source>00200</source>
        <translation>Darf diese Seite der nächsten mitteilen, woher Sie kommen?</translation>
    </message>
    <message>
        <source>00201</source>
        <translation>Diese Seite ist sicher. Zu einer unsicheren Adresse wechseln?</translation>
    </message>
    <message>
        <source>00202</source>
        <translation>Diese Seite leitet zu einer anderen Adresse weiter. Dorthin wechseln?</translation>
    </message>
    <message>
        <source>00203</source>
        <translation>Diese sichere Seite leitet zu einer unsicheren Adresse weiter. Dorthin wechseln?</translation>
    </message>
    <message>
        <source>00204</source>
        <translation>Diese Art von PDF (mit Querverweis-Streams) wird nicht unterstützt.</translation>
    </message>
    <message>
        <source>00205</source>
        <translation>Die Datei ist vorhanden, kann aber nicht gelesen werden.</translation>
    </message>
    <message>
        <source>00001</source>
        <translation>Lesezeichen</translation>
    </message>
    <message>
        <source>00002</source>
        <translation>Verlauf</translation>
    </message>
    <message>
        <source>00059</source>
        <translation>ISO-8859-1,UTF-8,UTF-16,UTF-16BE,UTF-16LE,-,ASCII,windows-874,windows-1250,windows-1251,windows-1252,windows-1253,windows-1254,windows-1255,windows-1256,windows-1257,windows-1258,ISO-8859-2,ISO-8859-5,ISO-8859-6,ISO-8859-7,ISO-8859-8,ISO-8859-9,TIS-620,KOI8-R,ISO-2022-KR,ISO-2022-CN,Symbol,Wingdings,-,DBCS,Shift_JIS,ISO-2022-JP,EUC-JP,Big5,GBK</translation>
    </message>
    <message>
        <source>00103</source>
        <translation>Alle Einträge des Verlaufs entfernen?</translation>
    </message>
</context>
<context>
    <name>Dialog</name>
    <message>
        <source>00001</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>00002</source>
        <translation>Vollbild</translation>
    </message>
    <message>
        <source>00003</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>00064</source>
        <translation>Es ist zu wenig Speicher frei, um den Betrachter zu starten.</translation>
    </message>
    <message>
        <source>00065</source>
        <translation>Der Speicher ist knapp: Bilder und Animationen sind ausgeschaltet.</translation>
    </message>
    <message>
        <source>00070</source>
        <translation>Ansicht</translation>
    </message>
    <message>
        <source>00083</source>
        <translation>Breite einpassen</translation>
    </message>
    <message>
        <source>00084</source>
        <translation>Drehen</translation>
    </message>
    <message>
        <source>00085</source>
        <translation>Neu laden</translation>
    </message>
    <message>
        <source>00086</source>
        <translation>Breite einpassen</translation>
    </message>
    <message>
        <source>00087</source>
        <translation>Seite einpassen</translation>
    </message>
    <message>
        <source>00088</source>
        <translation>Seitenbreite einpassen</translation>
    </message>
    <message>
        <source>00068</source>
        <translation>Explorer</translation>
    </message>
    <message>
        <source>00069</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>00090</source>
        <translation>Lesezeichen</translation>
    </message>
    <message>
        <source>00091</source>
        <translation>Lesezeichen anzeigen</translation>
    </message>
    <message>
        <source>00092</source>
        <translation>Lesezeichen hinzufügen</translation>
    </message>
    <message>
        <source>00093</source>
        <translation>Verlauf</translation>
    </message>
    <message>
        <source>00095</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>00096</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>00097</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>00061</source>
        <translation>Lesezeichen hinzufügen</translation>
    </message>
    <message>
        <source>00062</source>
        <translation>Titel:</translation>
    </message>
    <message>
        <source>00063</source>
        <translation>Umbenennen</translation>
    </message>
    <message>
        <source>00071</source>
        <translation>Liste oder Symbole</translation>
    </message>
    <message>
        <source>00072</source>
        <translation>Sortieren nach</translation>
    </message>
    <message>
        <source>00073</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>00074</source>
        <translation>Datum</translation>
    </message>
    <message>
        <source>00075</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>00076</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>00077</source>
        <translation>Umbenennen</translation>
    </message>
    <message>
        <source>00078</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>00079</source>
        <translation>Diesen Eintrag</translation>
    </message>
    <message>
        <source>00080</source>
        <translation>Alle Einträge</translation>
    </message>
    <message>
        <source>00081</source>
        <translation>Verlauf löschen</translation>
    </message>
    <message>
        <source>00098</source>
        <translation>Alle Lesezeichen entfernen?</translation>
    </message>
    <message>
        <source>00099</source>
        <translation>Dieser Eintrag hat keine Adresse.</translation>
    </message>
    <message>
        <source>00100</source>
        <translation>Verlauf</translation>
    </message>
    <message>
        <source>00101</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>00102</source>
        <translation>Zurück</translation>
    </message>
    <message>
        <source>00114</source>
        <translation>Explorer</translation>
    </message>
    <message>
        <source>00116</source>
        <translation>Linkziel speichern?</translation>
    </message>
    <message>
        <source>00117</source>
        <translation>Name: %1
Größe: %2 Byte
Von: %3</translation>
    </message>
    <message>
        <source>00120</source>
        <translation>Nichts</translation>
    </message>
    <message>
        <source>00121</source>
        <translation>Startseite</translation>
    </message>
    <message>
        <source>00122</source>
        <translation>Startseite</translation>
    </message>
    <message>
        <source>00123</source>
        <translation>Beim Start</translation>
    </message>
    <message>
        <source>00124</source>
        <translation>Tage im Verlauf</translation>
    </message>
    <message>
        <source>00005</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>00006</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>00007</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>00012</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>00015</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>00024</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>00028</source>
        <translation>Seitensteuerung</translation>
    </message>
    <message>
        <source>00029</source>
        <translation>Breite Seiten</translation>
    </message>
    <message>
        <source>00030</source>
        <translation>Bilder laden</translation>
    </message>
    <message>
        <source>00032</source>
        <translation>Verlauf</translation>
    </message>
    <message>
        <source>00033</source>
        <translation>Behalten für</translation>
    </message>
    <message>
        <source>00034</source>
        <translation>Tage</translation>
    </message>
    <message>
        <source>00043</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>00051</source>
        <translation>Zeichensatz</translation>
    </message>
    <message>
        <source>00052</source>
        <translation>Erkennung:</translation>
    </message>
    <message>
        <source>00053</source>
        <translation>Automatisch</translation>
    </message>
    <message>
        <source>00115</source>
        <translation>Speicherkarte</translation>
    </message>
</context>
</TS>
