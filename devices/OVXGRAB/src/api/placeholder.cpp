// The acquisition API lands here.
