// Screens come with the play widget.
