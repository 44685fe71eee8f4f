// Kordo Wuxel: cut-away view of the engine with its propeller.
//
// clock runs over one cycle, 0 to 1. frames.ini renders it as a cyclic
// animation of twelve frames, so picture k shows clock (k - 1) / 12 and the
// twelfth picture leads back to the first.
//
// Axes: x along the engine from left to right, y up, z away from the viewer.

#version 3.7;

global_settings {
    assumed_gamma 1.0
    max_trace_level 8
}

#declare T = clock;

// ---------------------------------------------------------------- motion
//
// Two rotors share the axis. The red one carries the two yellow blocks and
// the spotted heads and turns half a revolution per cycle, which brings the
// next block to where the first one was. The blue drum carries the bridging
// bar and turns a whole revolution per cycle; it drives the synchronising
// shaft through a 2 : 1 gear. Neither turns evenly: the red rotor runs while
// the blue one lingers and the other way round, which opens and closes the
// working chambers between them.
//
// Law(K1, K2, Centre, Time) is the share of its cycle's turn that a rotor has
// made at Time when its speed peaks near Centre; K1 and K2 shape the peak.
// Summing over 720 steps keeps the twelve phases exact.
#macro Law(K1, K2, Centre, Time)
    #local N = 720;
    #local Whole = 0;
    #local Part = 0;
    #for (I, 0, N - 1)
        #local Phase = 2 * pi * ((I + 0.5) / N - Centre);
        #local Speed = exp(K1 * cos(Phase) + K2 * cos(2 * Phase));
        #local Whole = Whole + Speed;
        #if ((I + 0.5) / N < Time)
            #local Part = Part + Speed;
        #end
    #end
    (Part / Whole)
#end

// Turned angles in degrees. The rotors turn so that their near side moves
// down: counter-clockwise seen from the right-hand end, which is a negative
// rotation about +x in this left-handed frame.
#declare RedTurn = 180 * Law(1.15, 0, -0.005, T);
#declare BlueTurn = 360 * Law(0.7, -0.2, 0.58, T);
#declare ShaftTurn = BlueTurn / 2;

// The propeller makes half a turn per cycle too, which brings each blade to
// where the other was, but on gears of its own: it lingers with its blades
// across the top while the red rotor passes its block, and makes up the turn
// while the bar comes down the front of the drum.
#declare PropTurn = 180 * Law(1.2, 0, 0.70, T);

// The synchronising arms follow how far the red rotor has run ahead of the
// synchronising shaft; both make half a turn per cycle, so the arms come back.
#declare Lead = RedTurn - ShaftTurn;
#declare ArmSwing = 0.25 * (Lead - 7);

// ---------------------------------------------------------------- colours
#declare CasingGreen = srgb <58, 158, 70> / 255;
#declare CutGreen = srgb <150, 214, 140> / 255;
#declare InsideGreen = srgb <36, 104, 46> / 255;
#declare DrumBlue = srgb <20, 70, 215> / 255;
#declare HubRed = srgb <214, 36, 30> / 255;
#declare BlockYellow = srgb <255, 212, 24> / 255;
#declare RingBlue = srgb <150, 208, 245> / 255;
#declare ArmWhite = srgb <242, 242, 236> / 255;
#declare PlugGrey = srgb <160, 162, 168> / 255;
#declare BladeGrey = srgb <150, 154, 160> / 255;
#declare PinGreen = srgb <70, 240, 40> / 255;
#declare PinBlue = srgb <30, 80, 235> / 255;

#macro Flat(C)
    texture {
        pigment { color C }
        finish { ambient 0.32 diffuse 0.68 specular 0.15 roughness 0.04 }
    }
#end

// ---------------------------------------------------------------- camera, light, sky
camera {
    perspective
    location <0, -1.2, -14>
    look_at <0, 0.45, 0>
    right x * 4 / 3
    angle 41
}

// A soft key light from the upper left and a weak fill from the right; the
// key light's small area gives the shadows soft edges without much cost.
light_source {
    <-10, 16, -18>
    color rgb 0.78
    area_light <2.4, 0, 0>, <0, 2.4, 0>, 4, 4
    adaptive 0
    circular
    orient
}
light_source { <12, 4, -14> color rgb 0.22 shadowless }

#declare Cloud = function(X, Y, Z, CX, CY, SX, SY) {
    exp(-(pow((X / Z - CX) / SX, 2) + pow((Y / Z - CY) / SY, 2)))
}

sky_sphere {
    pigment {
        gradient y
        color_map {
            [0.000 srgb <255, 255, 255> / 255]
            [0.490 srgb <255, 255, 255> / 255]
            [0.600 srgb <205, 234, 255> / 255]
            [0.640 srgb <180, 224, 255> / 255]
            [1.000 srgb <180, 224, 255> / 255]
        }
        scale 2
        translate -y
    }
    // Soft clouds: a few overlapping round puffs, the same in every frame.
    pigment {
        function {
            min(1,
                Cloud(x, y, z, -0.43, 0.28, 0.09, 0.035) + Cloud(x, y, z, -0.36, 0.30, 0.07, 0.04)
                + Cloud(x, y, z, -0.30, 0.285, 0.06, 0.03)
                + Cloud(x, y, z, 0.30, 0.225, 0.08, 0.03) + Cloud(x, y, z, 0.36, 0.24, 0.06, 0.035)
                + Cloud(x, y, z, 0.42, 0.228, 0.05, 0.025)
                + Cloud(x, y, z, -0.05, 0.345, 0.06, 0.02) + Cloud(x, y, z, 0.01, 0.35, 0.05, 0.022))
        }
        color_map {
            [0.00 srgbt <255, 255, 255, 255> / 255]
            [0.35 srgbt <255, 255, 255, 160> / 255]
            [0.70 srgbt <255, 255, 255, 20> / 255]
            [1.00 srgbt <255, 255, 255, 0> / 255]
        }
    }
}

// ---------------------------------------------------------------- sizes
#declare DrumR = 1.0;
#declare HubR = 0.7;
#declare GapHalf = 0.62;
#declare DrumHalf = 1.7;
#declare HeadLen = 0.38;
// the arms sit between the heads and the end walls
#declare ArmX = DrumHalf + HeadLen + 0.5;
#declare ArmZ = -0.25;
#declare RingY = 0.78;
#declare RingR = 0.22;
#declare RodEye = RingY + RingR + 0.1;

// ---------------------------------------------------------------- casing
#declare CasingR = 1.55;
#declare CasingWall = 0.14;
#declare CasingHalf = 3.12;
#declare EndWall = 0.16;
#declare CutTop = 1.3; // the cut-away runs up to here at the front...
#declare CutBottom = -1.2; // ...and down to here

#declare CutFace = texture {
    pigment { color CutGreen }
    finish { ambient 0.4 diffuse 0.6 }
}

// One cooling fin: a ring around the casing at X; the rows below cut the
// rings down to the part of the casing where they belong.
#macro Fin(X, Height, Width)
    difference {
        cylinder { <X - Width / 2, 0, 0>, <X + Width / 2, 0, 0>, CasingR + Height }
        cylinder { <X - 1, 0, 0>, <X + 1, 0, 0>, CasingR - 0.02 }
    }
#end

#declare TopRibs = intersection {
    union {
        #for (I, 0, 12)
            Fin(-2.76 + I * 0.46, 0.24, 0.09)
        #end
    }
    plane { -y, -0.75 }
}

// Ribs at the lower right: the hot side, under the exhaust.
#declare LowerRibs = intersection {
    union {
        #for (I, 0, 4)
            Fin(1.55 + I * 0.34, 0.2, 0.08)
        #end
    }
    plane { y, -0.55 }
    plane { z, 0.3 }
}

#declare Shell = union {
    difference {
        cylinder { <-CasingHalf, 0, 0>, <CasingHalf, 0, 0>, CasingR }
        cylinder { <-CasingHalf + EndWall, 0, 0>, <CasingHalf - EndWall, 0, 0>, CasingR - CasingWall
            texture { pigment { color InsideGreen } finish { ambient 0.35 diffuse 0.6 } } }
        // bearings for the shaft ends
        cylinder { <-CasingHalf - 1, 0, 0>, <CasingHalf + 1, 0, 0>, 0.22 }
        // slots where the rods leave the casing
        box { <-ArmX - 0.3, 0, -0.5>, <-ArmX + 0.3, 3, 0> }
        box { <ArmX - 0.3, 0, -0.5>, <ArmX + 0.3, 3, 0> }
    }
    object { TopRibs }
    object { LowerRibs }
    // bearing bosses on the end walls
    cylinder { <-CasingHalf - 0.08, 0, 0>, <-CasingHalf + 0.01, 0, 0>, 0.42 }
    cylinder { <CasingHalf - 0.01, 0, 0>, <CasingHalf + 0.08, 0, 0>, 0.42 }
}

// Open pipe with an oblique mouth, so the opening faces the viewer.
#macro Pipe(X)
    difference {
        union {
            cylinder { <X, -0.9, 0.35>, <X, -2.95, 0.35>, 0.34 }
            cylinder { <X, -1.62, 0.35>, <X, -1.72, 0.35>, 0.42 }
        }
        cylinder { <X, -0.5, 0.35>, <X, -3.2, 0.35>, 0.25
            texture { pigment { color InsideGreen * 0.6 } finish { ambient 0.3 diffuse 0.5 } } }
        plane { y, 0 rotate x * 24 translate <0, -2.72, 0.35>
            texture { pigment { color InsideGreen * 0.6 } finish { ambient 0.3 diffuse 0.5 } } }
    }
#end

#declare Casing = union {
    difference {
        object { Shell }
        // the cut-away opens the whole front between the end walls
        box { <-CasingHalf + EndWall, CutBottom, -CasingR - 1>, <CasingHalf - EndWall, CutTop, -0.05>
            texture { CutFace } }
    }
    Pipe(-1.25)
    Pipe(1.25)
    texture {
        pigment { color CasingGreen }
        finish { ambient 0.32 diffuse 0.68 specular 0.12 roughness 0.05 }
    }
}

#declare SparkPlug = union {
    cylinder { <0, CasingR - 0.2, 0.2>, <0, CasingR + 0.12, 0.2>, 0.2 }
    prism {
        linear_sweep linear_spline
        CasingR + 0.12, CasingR + 0.4, 7,
        <0.32, 0>, <0.16, 0.277>, <-0.16, 0.277>, <-0.32, 0>, <-0.16, -0.277>, <0.16, -0.277>, <0.32, 0>
        rotate y * 30
        translate z * 0.2
    }
    cone { <0, CasingR + 0.4, 0.2>, 0.15, <0, CasingR + 0.92, 0.2>, 0.1 }
    cylinder { <0, CasingR + 0.92, 0.2>, <0, CasingR + 1.02, 0.2>, 0.075 }
    sphere { <0, CasingR + 1.05, 0.2>, 0.09 }
    Flat(PlugGrey)
}

// ---------------------------------------------------------------- red rotor

#declare Recess = texture {
    pigment { color BlockYellow * 0.72 }
    finish { ambient 0.3 diffuse 0.7 }
}

// Heart outline in the x-y plane, point down, about 0.36 wide.
#declare Heart = union {
    cylinder { <-0.09, 0.05, -1>, <-0.09, 0.05, 1>, 0.1 }
    cylinder { <0.09, 0.05, -1>, <0.09, 0.05, 1>, 0.1 }
    prism {
        linear_sweep linear_spline -1, 1, 4,
        <-0.188, 0.02>, <0.188, 0.02>, <0, -0.22>, <-0.188, 0.02>
        rotate -90 * x
    }
}

// A block with its face toward -z, before it is turned into place: a
// sector of the opening between two radial sides.
#declare BlockHalfAngle = 19;
#declare Block = difference {
    intersection {
        cylinder { <-GapHalf + 0.03, 0, 0>, <GapHalf - 0.03, 0, 0>, DrumR - 0.02 }
        plane { <0, cos(radians(BlockHalfAngle)), sin(radians(BlockHalfAngle))>, 0 }
        plane { <0, -cos(radians(BlockHalfAngle)), sin(radians(BlockHalfAngle))>, 0 }
    }
    cylinder { <-0.27, 0.0, -2>, <-0.27, 0.0, -0.8>, 0.16 texture { Recess } }
    object { Heart translate <0.27, 0.03, -1.78> texture { Recess } }
    Flat(BlockYellow)
}

#declare SpotYellow = texture {
    pigment { color BlockYellow }
    finish { ambient 0.35 diffuse 0.65 }
}

// Rounded head at one end of the drum, S is -1 on the left and +1 on the
// right: a short wheel with a rounded rim, spotted yellow around the rim
// so its turning shows.
#declare HeadR = 0.98;
#declare HeadRound = 0.14;

#macro Head(S)
    union {
        union {
            cylinder { <-HeadLen / 2, 0, 0>, <HeadLen / 2, 0, 0>, HeadR - HeadRound }
            cylinder { <-HeadLen / 2 + HeadRound, 0, 0>, <HeadLen / 2 - HeadRound, 0, 0>, HeadR }
            torus { HeadR - HeadRound, HeadRound rotate z * 90 translate x * (HeadLen / 2 - HeadRound) }
            torus { HeadR - HeadRound, HeadRound rotate z * 90 translate -x * (HeadLen / 2 - HeadRound) }
            translate x * S * (DrumHalf + HeadLen / 2)
        }
        #for (I, 0, 7)
            sphere { 0, 0.12 scale <1, 0.5, 1> translate y * HeadR
                rotate x * (I * 45 + 22.5)
                translate x * S * (DrumHalf + HeadLen / 2)
                texture { SpotYellow } }
        #end
        cylinder { <S * DrumHalf, 0, 0>, <S * (CasingHalf + 0.3), 0, 0>, 0.14 }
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
    rotate -x * RedTurn
}

// ---------------------------------------------------------------- blue rotor
// The bar bridges the opening and ties the two halves of the drum together.
// It sits at a slant, so that from the front its turning reads as a turn
// rather than as a bar sliding up and down.
#declare BarHalf = 0.98;
#declare Bar = difference {
    union {
        box { <-BarHalf, -0.13, -0.09>, <BarHalf, 0.13, 0.09> }
        cylinder { <-BarHalf, 0, -0.09>, <-BarHalf, 0, 0.09>, 0.2 }
        cylinder { <BarHalf, 0, -0.09>, <BarHalf, 0, 0.09>, 0.2 }
    }
    cylinder { <-BarHalf, 0, -1>, <-BarHalf, 0, 1>, 0.09 texture { pigment { color DrumBlue * 0.4 } } }
    cylinder { <BarHalf, 0, -1>, <BarHalf, 0, 1>, 0.09 texture { pigment { color DrumBlue * 0.4 } } }
    rotate z * 12
    translate z * -(DrumR + 0.1)
}

#declare BarStart = 178; // where the bar stands at clock 0, degrees above the front

#declare BlueRotor = union {
    difference {
        cylinder { <-DrumHalf, 0, 0>, <DrumHalf, 0, 0>, DrumR }
        cylinder { <-GapHalf, 0, 0>, <GapHalf, 0, 0>, DrumR + 0.1 }
        cylinder { <-DrumHalf - 1, 0, 0>, <DrumHalf + 1, 0, 0>, HubR + 0.02 }
    }
    // rims at the edges of the opening
    #for (S, -1, 1, 2)
        difference {
            cylinder { <S * GapHalf, 0, 0>, <S * (GapHalf + 0.1), 0, 0>, DrumR + 0.05 }
            cylinder { <-3, 0, 0>, <3, 0, 0>, HubR + 0.02 }
        }
    #end
    object { Bar }
    Flat(DrumBlue)
    rotate x * BarStart
    rotate -x * BlueTurn
}

// ---------------------------------------------------------------- linkage
// At each end, between the head and the end wall, a white forked arm rocks
// about a pin on the shaft line and holds a light-blue ring in its fork; a
// white rod rises from the fork through a slot in the top of the casing.
// The rocking follows the lead of the red rotor over the propeller shaft.

#macro Pin(Colour)
    cylinder { <0, 0, -0.12>, <0, 0, -0.03>, 0.065 Flat(Colour) }
#end

#macro Arm(S, Swing, PivotPin, EyePin)
    union {
        union {
            // stem from the pivot up to the yoke
            box { <-0.08, 0, -0.06>, <0.08, RingY - RingR - 0.16, 0.06> }
            cylinder { <0, 0, -0.06>, <0, 0, 0.06>, 0.15 }
            // yoke and two prongs that hold the ring by its sides
            difference {
                cylinder { <0, RingY, -0.06>, <0, RingY, 0.06>, RingR + 0.2 }
                cylinder { <0, RingY, -1>, <0, RingY, 1>, RingR + 0.07 }
                box { <-1, RingY + 0.06, -1>, <1, 3, 1> }
            }
            #for (Side, -1, 1, 2)
                cylinder { <Side * (RingR + 0.135), RingY, -0.09>, <Side * (RingR + 0.135), RingY, 0.06>, 0.06 }
            #end
            Flat(ArmWhite)
        }
        torus { RingR, 0.06 rotate x * 90 translate y * RingY Flat(RingBlue) }
        // eye on top of the ring where the rod hangs
        torus { 0.085, 0.035 rotate x * 90 translate y * RodEye Flat(RingBlue) }
        object { PivotPin }
        object { EyePin translate y * RodEye }
        rotate z * Swing
        translate <S * ArmX, 0, ArmZ>
    }
#end

// Rod from the eye on the ring toward the top edge, kept upright by a guide
// at its top; it leans a little as the fork swings. It ends low enough for
// the propeller blades to pass over it.
#macro Rod(S, Swing)
    #local Foot = vrotate(<0, RodEye, 0>, z * Swing) + <S * ArmX, 0, ArmZ>;
    #local Top = <S * ArmX, 3.0, ArmZ>;
    union {
        cylinder { Foot + <0, 0, 0.04>, Top, 0.055 }
        sphere { Top, 0.1 }
        Flat(ArmWhite)
    }
#end


#declare Linkage = union {
    Arm(-1, ArmSwing, Pin(PinGreen), Pin(PinBlue))
    Arm(1, -ArmSwing, Pin(ArmWhite), Pin(PinBlue))
    Rod(-1, ArmSwing)
    Rod(1, -ArmSwing)
}

// ---------------------------------------------------------------- propeller
// Two long blades on a mast that rises behind the spark plug, its top leaning
// a little toward the viewer. Each blade hangs on a hinge at the hub, and a
// follower on the blade rides a fixed cam ring under the hub, so how far a
// blade droops depends only on where it points. The ring keeps a blade level
// where it passes over the rods and lets it droop far only where it clears
// the casing: pointing to the front left, in front of the engine's left half,
// and to the back right, behind its right half. A second ring sets the pitch
// the same way.
#declare PropStart = 204; // where the first blade points at clock 0, degrees

#declare Hub = <0, 3.8, 0.35>;
#declare MastTilt = 10;
#declare PropAxis = <0, cos(radians(MastTilt)), -sin(radians(MastTilt))>;
#declare PropAcross = x;
#declare PropBack = vcross(PropAcross, PropAxis); // level and away from the viewer
#declare BladeLen = 4.9;
#declare BladeRoot = 0.45;

// The rings' profiles, against where the blade points, measured about the
// mast from the right (0) toward the back (90): the droop in degrees, and the
// pitch, which lets the hanging blades show their faces. Between these points
// both follow a monotone cubic, so the followers never overshoot the rings.
#declare CamAt = array[25] {
      14,   24,   30,   33,   37,   41,   47,   59,   80,  111,  146,  175,  194,
     204,  210,  213,  217,  221,  227,  239,  260,  291,  326,  347,  355
}
#declare CamDroop = array[25] {
      -2,   -3,   -1,   12,   24,   48,   55,   57,   45,  -20,  -18,    0,    2,
       4,    4,   14,   22,    8,   -5,   32,   36,    0,    4,    0,   -1
}
#declare CamPitch = array[25] {
      75,   40,   30,    0,  -25,  -30,  -30,  -30,  -30,   50,   50,   45,   65,
      40,   45,   58,   60,   62,   62,  -30,  -30,   50,   50,   45,   45
}

#macro CamSlope(Values, I)
    #local N = dimension_size(CamAt, 1);
    #local Prev = mod(I + N - 1, N);
    #local Next = mod(I + 1, N);
    #local H0 = mod(CamAt[I] - CamAt[Prev] + 360, 360);
    #local H1 = mod(CamAt[Next] - CamAt[I] + 360, 360);
    #local S0 = (Values[I] - Values[Prev]) / H0;
    #local S1 = (Values[Next] - Values[I]) / H1;
    #if (S0 * S1 <= 0)
        #local M = 0;
    #else
        #local W1 = 2 * H1 + H0;
        #local W2 = H1 + 2 * H0;
        #local M = (W1 + W2) / (W1 / S0 + W2 / S1);
    #end
    M
#end

#macro Cam(Values, Angle)
    #local N = dimension_size(CamAt, 1);
    #local A = mod(mod(Angle, 360) + 360, 360);
    #local I = N - 1;
    #for (J, 0, N - 1)
        #if (CamAt[J] <= A)
            #local I = J;
        #end
    #end
    #local Next = mod(I + 1, N);
    #local Span = mod(CamAt[Next] - CamAt[I] + 360, 360);
    #local U = mod(A - CamAt[I] + 360, 360) / Span;
    #local M0 = CamSlope(Values, I) * Span;
    #local M1 = CamSlope(Values, Next) * Span;
    ((2 * U * U * U - 3 * U * U + 1) * Values[I] + (U * U * U - 2 * U * U + U) * M0
        + (-2 * U * U * U + 3 * U * U) * Values[Next] + (U * U * U - U * U) * M1)
#end

// A flat blade along +x from the hub, its face up and its chord along +z.
#declare BladeShape = union {
    intersection {
        sphere { 0, 1 scale <BladeLen * 0.55, 0.05, 0.45> translate x * BladeLen * 0.45 }
        plane { -x, -BladeRoot }
    }
    // hinge knuckle
    cylinder { <BladeRoot - 0.1, 0, -0.16>, <BladeRoot - 0.1, 0, 0.16>, 0.08 }
}

// The blade that points Angle degrees round the mast.
#macro Blade(Angle)
    #local A = radians(Angle);
    #local D = radians(Cam(CamDroop, Angle));
    #local Out = cos(A) * PropAcross + sin(A) * PropBack;
    #local Along = cos(D) * Out - sin(D) * PropAxis;
    #local Travel = -sin(A) * PropAcross + cos(A) * PropBack;
    #local Face = vnormalize(vcross(Travel, Along));
    #if (vdot(Face, PropAxis) < 0)
        #local Face = -Face;
    #end
    #local P = radians(Cam(CamPitch, Angle));
    #local Chord = cos(P) * Travel + sin(P) * Face;
    #local Face = cos(P) * Face - sin(P) * Travel;
    object { BladeShape
        matrix < Along.x, Along.y, Along.z, Face.x, Face.y, Face.z, Chord.x, Chord.y, Chord.z, 0, 0, 0 >
        translate Hub
    }
#end

#declare Propeller = union {
    Blade(PropStart + PropTurn)
    Blade(PropStart + PropTurn + 180)
    // spinner, and the fixed cam ring under it
    sphere { Hub, 0.32 }
    cylinder { Hub - PropAxis * 0.34, Hub - PropAxis * 0.46, 0.24 }
    Flat(BladeGrey)
}

// The mast stands on the top of the casing behind the spark plug.
#declare Mast = union {
    cylinder { Hub - PropAxis * 0.4, Hub - PropAxis * 2.45, 0.14 }
    cone { Hub - PropAxis * 2.2, 0.16, Hub - PropAxis * 2.45, 0.3 }
    texture {
        pigment { color CasingGreen }
        finish { ambient 0.32 diffuse 0.68 specular 0.12 roughness 0.05 }
    }
}

object { Casing }
object { SparkPlug }
object { RedRotor }
object { BlueRotor }
object { Linkage }
object { Mast }
object { Propeller }
