#pragma once
// How the host shows a parameter: switches are shown as check boxes.
constexpr int kCheckBoxDisplay = 3;
