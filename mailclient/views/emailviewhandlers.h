#pragma once
// Lets the commands of the protocol layer open the reader and composer and refresh the lists.
void EMAIL_installViewHandlers();
