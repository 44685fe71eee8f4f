// Kordo Wuxel: cut-away view of the engine with its propeller.
//
// clock runs over one cycle (0 to 1); render with +KC and 12 frames so that
// picture k shows clock (k - 1) / 12 and the last picture leads back to the first.
//
// Axes: x along the engine from left to right, y up, z away from the viewer.

#version 3.7;

global_settings {
    assumed_gamma 1.0
    max_trace_level 6
}

#declare T = clock;
#declare Tau = 2 * pi;

// ---------------------------------------------------------------- motion
//
// Two rotors share the axis. The red one carries the yellow blocks, the blue
// drum carries the bridging bar and drives the propeller. Each turns half a
// revolution per cycle, but not evenly: the linkage at the ends lets one run
// ahead while the other lingers, which opens and closes the chambers between
// them. Angles are in degrees about +x; a growing angle moves the near side
// down, which is counter-clockwise seen from the right-hand end.
#declare Lag = 0.9;
#declare RedTurn = 180 * (T + Lag * sin(Tau * T) / Tau);
#declare BlueTurn = 180 * (T - Lag * sin(Tau * T) / Tau);

// The arms rock once per cycle with the difference of the two rotors.
#declare ArmSwing = 18 * sin(Tau * T);

// ---------------------------------------------------------------- colours
#declare CasingGreen = srgb <64, 160, 72> / 255;
#declare DrumBlue = srgb <24, 72, 210> / 255;
#declare HubRed = srgb <205, 36, 30> / 255;
#declare BlockYellow = srgb <250, 208, 30> / 255;
#declare RingBlue = srgb <140, 200, 240> / 255;
#declare ArmWhite = srgb <238, 238, 232> / 255;
#declare PlugGrey = srgb <150, 152, 158> / 255;
#declare BladeGrey = srgb <128, 132, 138> / 255;
#declare PinGreen = srgb <60, 230, 60> / 255;
#declare PinBlue = srgb <40, 90, 230> / 255;

#macro Flat(C)
    texture {
        pigment { color C }
        finish { ambient 0.28 diffuse 0.72 specular 0.12 roughness 0.05 }
    }
#end

// ---------------------------------------------------------------- camera, light, sky
camera {
    perspective
    location <0, -1.1, -13>
    look_at <0, 0.35, 0>
    right x * 4 / 3
    angle 40
}

light_source {
    <-9, 14, -16>
    color rgb 0.85
    area_light <3, 0, 0>, <0, 3, 0>, 3, 3
    circular orient
}
light_source { <6, 3, -20> color rgb 0.25 shadowless }

sky_sphere {
    pigment {
        gradient y
        color_map {
            [0.00 srgb <255, 255, 255> / 255]
            [0.47 srgb <255, 255, 255> / 255]
            [0.62 srgb <200, 232, 255> / 255]
            [0.70 srgb <180, 224, 255> / 255]
            [1.00 srgb <180, 224, 255> / 255]
        }
        scale 2
        translate -1
    }
}

// ---------------------------------------------------------------- casing
#declare CasingR = 1.55;
#declare CasingWall = 0.16;
#declare CasingHalf = 3.25;

#declare CasingShell = difference {
    cylinder { <-CasingHalf, 0, 0>, <CasingHalf, 0, 0>, CasingR }
    cylinder { <-CasingHalf + 0.18, 0, 0>, <CasingHalf - 0.18, 0, 0>, CasingR - CasingWall }
    cylinder { <-CasingHalf - 1, 0, 0>, <CasingHalf + 1, 0, 0>, 0.32 }
    // the cut-away: the whole front of the casing between the end walls
    box { <-CasingHalf + 0.12, -CasingR - 1, -CasingR - 1>, <CasingHalf - 0.12, CasingR * 0.72, -0.15> }
}

#declare TopRibs = union {
    #for (I, 0, 12)
        intersection {
            difference {
                cylinder { <-0.05, 0, 0>, <0.05, 0, 0>, CasingR + 0.22 }
                cylinder { <-0.1, 0, 0>, <0.1, 0, 0>, CasingR - 0.01 }
            }
            box { <-1, 0.55, -0.2>, <1, 3, 3> }
            translate x * (-2.7 + I * 0.45)
        }
    #end
}

#declare LowerRibs = union {
    #for (I, 0, 3)
        intersection {
            difference {
                cylinder { <-0.05, 0, 0>, <0.05, 0, 0>, CasingR + 0.2 }
                cylinder { <-0.1, 0, 0>, <0.1, 0, 0>, CasingR - 0.01 }
            }
            box { <-1, -3, -0.15>, <1, -0.5, 3> }
            translate x * (1.75 + I * 0.38)
        }
    #end
}

#macro Pipe(X)
    difference {
        union {
            cylinder { <X, -0.6, 0.55>, <X, -2.85, 0.55>, 0.36 }
            cylinder { <X, -2.55, 0.55>, <X, -2.85, 0.55>, 0.42 }
        }
        cylinder { <X, 0, 0.55>, <X, -3, 0.55>, 0.27 }
    }
#end

#declare SparkPlug = union {
    cylinder { <0, CasingR - 0.1, 0.25>, <0, CasingR + 0.2, 0.25>, 0.22 }
    prism {
        linear_sweep linear_spline
        CasingR + 0.2, CasingR + 0.48, 7,
        <0.3, 0>, <0.15, 0.26>, <-0.15, 0.26>, <-0.3, 0>, <-0.15, -0.26>, <0.15, -0.26>, <0.3, 0>
        translate z * 0.25
    }
    cylinder { <0, CasingR + 0.48, 0.25>, <0, CasingR + 0.9, 0.25>, 0.13 }
    cylinder { <0, CasingR + 0.9, 0.25>, <0, CasingR + 1.05, 0.25>, 0.08 }
    Flat(PlugGrey)
}

#declare Casing = union {
    object { CasingShell }
    object { TopRibs }
    object { LowerRibs }
    Pipe(-1.3)
    Pipe(1.3)
    Flat(CasingGreen)
}

// ---------------------------------------------------------------- red rotor
#declare DrumR = 1.0;
#declare HubR = 0.48;
#declare GapHalf = 0.62;
#declare DrumHalf = 2.2;

#declare Heart = union {
    cylinder { <-0.09, 0.05, -1>, <-0.09, 0.05, 1>, 0.1 }
    cylinder { <0.09, 0.05, -1>, <0.09, 0.05, 1>, 0.1 }
    prism {
        linear_sweep linear_spline -1, 1, 4,
        <-0.185, 0.02>, <0.185, 0.02>, <0, -0.2>, <-0.185, 0.02>
        rotate -90 * x
    }
}

// A block seen from outside: its face is at +z before it is turned into place.
#declare Block = difference {
    intersection {
        cylinder { <-GapHalf + 0.04, 0, 0>, <GapHalf - 0.04, 0, 0>, DrumR - 0.03 }
        box { <-1, -0.42, -2>, <1, 0.42, 0> }
    }
    cylinder { <-0.3, 0, -2>, <-0.3, 0, -0.75>, 0.16 }
    object { Heart translate <0.27, 0.04, -1.75> }
    Flat(BlockYellow)
}

#declare Spots = union {
    #for (I, 0, 5)
        sphere { <0, 0.3, 0>, 0.075 rotate x * I * 60 }
    #end
}

#macro Head(S)
    union {
        cylinder { <S * DrumHalf, 0, 0>, <S * (DrumHalf + 0.18), 0, 0>, 0.62 }
        intersection {
            sphere { 0, 0.62 scale <0.55, 1, 1> }
            box { <0, -1, -1>, <1, 1, 1> scale <S, 1, 1> }
            translate x * S * (DrumHalf + 0.18)
        }
        object { Spots translate x * S * (DrumHalf + 0.45) }
        object { Spots scale 1.6 rotate x * 30 translate x * S * (DrumHalf + 0.3) }
    }
#end

#declare RedRotor = union {
    union {
        cylinder { <-DrumHalf, 0, 0>, <DrumHalf, 0, 0>, HubR }
        Head(-1)
        Head(1)
        Flat(HubRed)
    }
    object { Block }
    object { Block rotate x * 180 }
    rotate x * RedTurn
}

// ---------------------------------------------------------------- blue rotor
#declare BarHalf = 0.95;
#declare Bar = difference {
    union {
        box { <-BarHalf, -0.13, -0.1>, <BarHalf, 0.13, 0.1> }
        cylinder { <-BarHalf, 0, -0.1>, <-BarHalf, 0, 0.1>, 0.2 }
        cylinder { <BarHalf, 0, -0.1>, <BarHalf, 0, 0.1>, 0.2 }
    }
    cylinder { <-BarHalf, 0, -1>, <-BarHalf, 0, 1>, 0.09 }
    cylinder { <BarHalf, 0, -1>, <BarHalf, 0, 1>, 0.09 }
    // a slight twist so the bar reads diagonally across the drum
    rotate z * 22
    translate z * -(DrumR + 0.12)
}

#declare BlueRotor = union {
    difference {
        cylinder { <-DrumHalf, 0, 0>, <DrumHalf, 0, 0>, DrumR }
        cylinder { <-GapHalf, 0, 0>, <GapHalf, 0, 0>, DrumR + 0.1 }
        cylinder { <-DrumHalf - 1, 0, 0>, <DrumHalf + 1, 0, 0>, HubR + 0.02 }
    }
    object { Bar }
    object { Bar rotate x * 180 }
    Flat(DrumBlue)
    rotate x * (BlueTurn - 90)
}

// ---------------------------------------------------------------- linkage
#macro Arm(S, Swing)
    union {
        torus { 0.7, 0.09 rotate z * 90 Flat(RingBlue) }
        union {
            // fork around the ring
            difference {
                cylinder { <-0.08, 0, 0>, <0.08, 0, 0>, 0.95 }
                cylinder { <-0.2, 0, 0>, <0.2, 0, 0>, 0.78 }
                box { <-1, -2, -2>, <1, 0.2, 2> }
            }
            box { <-0.08, 0.8, -0.16>, <0.08, 1.5, 0.16> }
            Flat(ArmWhite)
        }
        rotate x * Swing
        translate x * S * (DrumHalf + 0.6)
    }
#end

#declare LeftArm = union {
    Arm(-1, ArmSwing)
    cylinder { <-0.1, 0, 0>, <0.1, 0, 0>, 0.1 Flat(PinGreen) translate <-(DrumHalf + 0.72), 0.86, 0> rotate x * 0 }
}

// ---------------------------------------------------------------- propeller
#declare BladeLen = 3.1;
#declare Blade = intersection {
    sphere { 0, 1 scale <BladeLen, 0.42, 0.05> translate x * BladeLen * 0.92 }
    box { <0.2, -1, -1>, <BladeLen * 2, 1, 1> }
}

#declare PropTurn = -BlueTurn;
#declare Propeller = union {
    object { Blade rotate x * 12 }
    object { Blade rotate x * 12 rotate z * 180 }
    sphere { 0, 0.28 }
    cylinder { <0, 0, 0>, <0, 0, 0.9>, 0.1 }
    Flat(BladeGrey)
    rotate z * PropTurn
    translate <0, 2.9, 1.9>
}

object { Casing }
object { SparkPlug }
object { RedRotor }
object { BlueRotor }
object { LeftArm }
object { Arm(1, ArmSwing) }
object { Propeller }
