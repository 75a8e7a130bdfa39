// The "mov" viewer: the movie player over the whole viewer; portrait only, as the base.
#pragma once

#include "app/viewers/media/MovieExtensionViewController.h"

class mov_ExtensionViewController : public MovieExtensionViewController
{
  public:
    mov_ExtensionViewController();
};
