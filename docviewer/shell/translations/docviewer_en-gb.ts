<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB">
<context>
    <name>CoreApp</name>
    <message>
        <source>00000</source>
        <translation>Document Viewer</translation>
    </message>
    <message>
        <source>00003</source>
        <translation>The document could not be opened.</translation>
    </message>
    <message>
        <source>00004</source>
        <translation>Loading was stopped.</translation>
    </message>
    <message>
        <source>00005</source>
        <translation>The document is damaged or cannot be read.</translation>
    </message>
    <message>
        <source>00006</source>
        <translation>This kind of document cannot be opened, or the file is empty.</translation>
    </message>
    <message>
        <source>00007</source>
        <translation>This document cannot be shown.</translation>
    </message>
    <message>
        <source>00012</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>00017</source>
        <translation>Unknown date</translation>
    </message>
    <message>
        <source>00018</source>
        <translation>Unknown message</translation>
    </message>
    <message>
        <source>00019</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>00020</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>00021</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>00022</source>
        <translation>No</translation>
    </message>
    <message>
        <source>00024</source>
        <translation>The bookmark could not be added: </translation>
    </message>
    <message>
        <source>00027</source>
        <translation>There is not enough memory. Close the document and try again?</translation>
    </message>
    <message>
        <source>00057</source>
        <translation>Open page</translation>
    </message>
    <message>
        <source>00058</source>
        <translation>Leave the current document?</translation>
    </message>
    <message>
        <source>00069</source>
        <translation>Page </translation>
    </message>
    <message>
        <source>00044</source>
        <translation>Keys turn pages and zoom</translation>
    </message>
    <message>
        <source>00047</source>
        <translation>Keys scroll the page</translation>
    </message>
    <message>
        <source>00119</source>
        <translation>Keys move between links</translation>
    </message>
    <message>
        <source>00034</source>
        <translation>First page</translation>
    </message>
    <message>
        <source>00035</source>
        <translation>Last page</translation>
    </message>
    <message>
        <source>00036</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>00067</source>
        <translation>The bookmark list is full.</translation>
    </message>
    <message>
        <source>00075</source>
        <translation>This address may not be opened.</translation>
    </message>
    <message>
        <source>00082</source>
        <translation>Error </translation>
    </message>
    <message>
        <source>00098</source>
        <translation>The file could not be found.</translation>
    </message>
    <message>
        <source>00016</source>
        <translation>The home page is not a valid address; the current page was taken instead.</translation>
    </message>
    <message>
        <source>00023</source>
        <translation>No document is open.</translation>
    </message>
    <message>
        <source>00043</source>
        <translation>Up</translation>
    </message>
    <message>
        <source>00045</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>00046</source>
        <translation>Forward</translation>
    </message>
    <message>
        <source>00149</source>
        <translation>The file could not be created.</translation>
    </message>
    <message>
        <source>00150</source>
        <translation>The link target could not be read.</translation>
    </message>
    <message>
        <source>00151</source>
        <translation>The file could not be written.</translation>
    </message>
    <message>
        <source>00152</source>
        <translation>There is not enough free space.</translation>
    </message>
    <message>
        <source>00153</source>
        <translation>The link target was saved.</translation>
    </message>
    <message>
        <source>00156</source>
        <translation>The saving was cancelled.</translation>
    </message>
    <message>
        <source>00157</source>
        <translation>Save the link target?</translation>
    </message>
    <message>
        <source>00158</source>
        <translation>The link's target was not saved.</translation>
    </message>
    <message>
        <source>00083</source>
        <translation>History</translation>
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
        <translation>May this page tell the next one where you came from?</translation>
    </message>
    <message>
        <source>00201</source>
        <translation>This page is secure. Go on to an address that is not?</translation>
    </message>
    <message>
        <source>00202</source>
        <translation>This page moves on to another address. Go there?</translation>
    </message>
    <message>
        <source>00203</source>
        <translation>This secure page moves on to an address that is not secure. Go there?</translation>
    </message>
    <message>
        <source>00204</source>
        <translation>This kind of PDF (one with cross-reference streams) is not supported.</translation>
    </message>
    <message>
        <source>00205</source>
        <translation>The file is there but cannot be read.</translation>
    </message>
    <message>
        <source>00001</source>
        <translation>Bookmarks</translation>
    </message>
    <message>
        <source>00002</source>
        <translation>History</translation>
    </message>
    <message>
        <source>00059</source>
        <translation>ISO-8859-1,UTF-8,UTF-16,UTF-16BE,UTF-16LE,-,ASCII,windows-874,windows-1250,windows-1251,windows-1252,windows-1253,windows-1254,windows-1255,windows-1256,windows-1257,windows-1258,ISO-8859-2,ISO-8859-5,ISO-8859-6,ISO-8859-7,ISO-8859-8,ISO-8859-9,TIS-620,KOI8-R,ISO-2022-KR,ISO-2022-CN,Symbol,Wingdings,-,DBCS,Shift_JIS,ISO-2022-JP,EUC-JP,Big5,GBK</translation>
    </message>
    <message>
        <source>00103</source>
        <translation>Remove every entry of the history?</translation>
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
        <translation>Full screen</translation>
    </message>
    <message>
        <source>00003</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>00064</source>
        <translation>Too little memory is free to start the viewer.</translation>
    </message>
    <message>
        <source>00065</source>
        <translation>Memory is low: pictures and animations are turned off.</translation>
    </message>
    <message>
        <source>00070</source>
        <translation>View</translation>
    </message>
    <message>
        <source>00083</source>
        <translation>Fit width</translation>
    </message>
    <message>
        <source>00084</source>
        <translation>Rotate</translation>
    </message>
    <message>
        <source>00085</source>
        <translation>Reload</translation>
    </message>
    <message>
        <source>00086</source>
        <translation>Fit width</translation>
    </message>
    <message>
        <source>00087</source>
        <translation>Fit page</translation>
    </message>
    <message>
        <source>00088</source>
        <translation>Fit page width</translation>
    </message>
    <message>
        <source>00068</source>
        <translation>Explorer</translation>
    </message>
    <message>
        <source>00069</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>00090</source>
        <translation>Bookmarks</translation>
    </message>
    <message>
        <source>00091</source>
        <translation>Show bookmarks</translation>
    </message>
    <message>
        <source>00092</source>
        <translation>Add bookmark</translation>
    </message>
    <message>
        <source>00093</source>
        <translation>History</translation>
    </message>
    <message>
        <source>00095</source>
        <translation>Preferences</translation>
    </message>
    <message>
        <source>00096</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>00097</source>
        <translation>About</translation>
    </message>
    <message>
        <source>00061</source>
        <translation>Add bookmark</translation>
    </message>
    <message>
        <source>00062</source>
        <translation>Title:</translation>
    </message>
    <message>
        <source>00063</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>00071</source>
        <translation>List or icons</translation>
    </message>
    <message>
        <source>00072</source>
        <translation>Sort by</translation>
    </message>
    <message>
        <source>00073</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>00074</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>00075</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>00076</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>00077</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>00078</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>00079</source>
        <translation>This entry</translation>
    </message>
    <message>
        <source>00080</source>
        <translation>All entries</translation>
    </message>
    <message>
        <source>00081</source>
        <translation>Clear history</translation>
    </message>
    <message>
        <source>00098</source>
        <translation>Remove every bookmark?</translation>
    </message>
    <message>
        <source>00099</source>
        <translation>This entry has no address.</translation>
    </message>
    <message>
        <source>00100</source>
        <translation>History</translation>
    </message>
    <message>
        <source>00101</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>00102</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>00114</source>
        <translation>Explorer</translation>
    </message>
    <message>
        <source>00116</source>
        <translation>Save the link target?</translation>
    </message>
    <message>
        <source>00117</source>
        <translation>Name: %1
Size: %2 bytes
From: %3</translation>
    </message>
    <message>
        <source>00120</source>
        <translation>Nothing</translation>
    </message>
    <message>
        <source>00121</source>
        <translation>Home page</translation>
    </message>
    <message>
        <source>00122</source>
        <translation>Home page</translation>
    </message>
    <message>
        <source>00123</source>
        <translation>At start</translation>
    </message>
    <message>
        <source>00124</source>
        <translation>Days of history</translation>
    </message>
    <message>
        <source>00005</source>
        <translation>Sign in</translation>
    </message>
    <message>
        <source>00006</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>00007</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>00012</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>00015</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>00024</source>
        <translation>General</translation>
    </message>
    <message>
        <source>00028</source>
        <translation>Page controls</translation>
    </message>
    <message>
        <source>00029</source>
        <translation>Wide pages</translation>
    </message>
    <message>
        <source>00030</source>
        <translation>Load pictures</translation>
    </message>
    <message>
        <source>00032</source>
        <translation>History</translation>
    </message>
    <message>
        <source>00033</source>
        <translation>Keep for</translation>
    </message>
    <message>
        <source>00034</source>
        <translation>days</translation>
    </message>
    <message>
        <source>00043</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>00051</source>
        <translation>Character set</translation>
    </message>
    <message>
        <source>00052</source>
        <translation>Detection:</translation>
    </message>
    <message>
        <source>00053</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>00115</source>
        <translation>Memory card</translation>
    </message>
</context>
</TS>
